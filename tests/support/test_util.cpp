/*
 * Backs the shared test helpers: a temporary folder that removes itself, whole-file binary reads
 * and writes that throw on failure, a conversion of build paths to their Wine form, and a splitter
 * for program output.
 */
#include "test_util.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace seal::test {

TempDir::TempDir() {
  std::random_device rd;
  const char* base = std::getenv("TMPDIR");
  std::filesystem::path root = base && *base ? base : "/tmp";
  // Up to 100 random names are tried. create_directory returns false when the name already exists,
  // so a collision just moves on to the next name.
  for (int i = 0; i < 100; ++i) {
    auto p = root / ("sealtest-" + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) {
      m_path = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace seal::test

namespace seal::test {

std::string WindowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  // For example /build/x.pdf becomes \build\x.pdf and then Z:\build\x.pdf, while a relative a/b
  // only becomes a\b.
  return path.rfind('\\', 0) == 0 ? "Z:" + path : path;
}

std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Lines end at a line feed and a trailing CR is dropped, so a CR LF between a and b gives the
    // lines a and b. A final line break adds no empty line, and empty text gives no lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace seal::test
