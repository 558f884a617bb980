#pragma once
// Output helpers: aligned text for people, JSON for scripts, progress on a terminal.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace seal::cli {

std::string JsonEscape(const std::string& s);

// A flat-or-nested JSON writer; values are added in order.
class Json {
 public:
  Json& Key(const std::string& k);
  Json& Str(const std::string& v);
  Json& Num(int64_t v);
  Json& Bool(bool v);
  Json& Null();
  Json& BeginObject();
  Json& EndObject();
  Json& BeginArray();
  Json& EndArray();
  const std::string& Text() const { return m_out; }

 private:
  void Sep();
  std::string m_out;
  std::vector<bool> m_first;
  bool m_afterKey = false;
};

// "label:   value" lines with the labels padded to one column.
class Table {
 public:
  void Row(std::string label, std::string value) {
    m_rows.emplace_back(std::move(label), std::move(value));
  }
  void Print(FILE* out, const std::string& indent = "") const;

 private:
  std::vector<std::pair<std::string, std::string>> m_rows;
};

// Draws a bar on standard error when it is a terminal; silent otherwise. The bar is wiped when
// the work is done, before any result is printed.
class Progress {
 public:
  explicit Progress(std::string label);
  ~Progress() { Done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Update(int64_t done, int64_t total);
  void Done();
  bool Shown() const { return m_tty; }

 private:
  std::string m_label;
  bool m_tty;
  int m_last = -1;
};

}  // namespace seal::cli
