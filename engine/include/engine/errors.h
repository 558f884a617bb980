#pragma once
// Engine exceptions. what() is exactly the engine's fixed text; position and object number
// travel separately so the text stays comparable.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace seal::engine {

class EElPDFError : public std::runtime_error {
 public:
  explicit EElPDFError(const std::string& text, int64_t position = -1, int object = -1)
      : std::runtime_error(text), m_position(position), m_object(object) {}
  int64_t Position() const { return m_position; }
  int Object() const { return m_object; }

 private:
  int64_t m_position;
  int m_object;
};

// Syntax errors of the tokenizer and parser.
class EElPDFParseError : public EElPDFError {
 public:
  using EElPDFError::EElPDFError;
};

// An object of the wrong kind where another was required.
class EElPDFTypeError : public EElPDFError {
 public:
  using EElPDFError::EElPDFError;
};

// printf-style formatting of the engine's texts with %d and %s placeholders.
std::string FormatText(const char* pattern, long long a);
std::string FormatText(const char* pattern, long long a, long long b);
std::string FormatText(const char* pattern, long long a, long long b, long long c, long long d);
std::string FormatText(const char* pattern, const std::string& s);

}  // namespace seal::engine
