/*
 * Builds command output three ways: JSON text assembled into a string by chained calls, label and
 * value rows aligned to one column, and a percent bar redrawn on standard error. Json keeps a
 * stack of flags, one per open object or array, plus a flag set after a key. Sep reads both before
 * each key or value, so commas fall only between siblings and never between a key and its value.
 * Callers must pair each Begin with its End.
 */
#include "output.h"

#include <algorithm>

#include "platform/console.h"

namespace seal::cli {

std::string JsonEscape(const std::string& s) {
  std::string o;
  o.reserve(s.size() + 2);
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        o += "\\\"";
        break;
      case '\\':
        o += "\\\\";
        break;
      case '\n':
        o += "\\n";
        break;
      case '\r':
        o += "\\r";
        break;
      case '\t':
        o += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          o += buf;
        } else {
          o += char(c);
        }
    }
  }
  return o;
}

// Right after Key the value follows the colon directly. Otherwise a false flag on the innermost
// container means an earlier sibling exists, so a comma goes first. At top level nothing is
// written.
void Json::Sep() {
  if (m_afterKey) {
    m_afterKey = false;
    return;
  }
  if (!m_first.empty()) {
    if (!m_first.back()) m_out += ",";
    m_first.back() = false;
  }
}

Json& Json::Key(const std::string& k) {
  Sep();
  m_out += '"';
  m_out += JsonEscape(k);
  m_out += "\":";
  m_afterKey = true;
  return *this;
}
Json& Json::Str(const std::string& v) {
  Sep();
  m_out += '"';
  m_out += JsonEscape(v);
  m_out += '"';
  return *this;
}
Json& Json::Num(int64_t v) {
  Sep();
  m_out += std::to_string(v);
  return *this;
}
Json& Json::Bool(bool v) {
  Sep();
  m_out += v ? "true" : "false";
  return *this;
}
Json& Json::Null() {
  Sep();
  m_out += "null";
  return *this;
}
Json& Json::BeginObject() {
  Sep();
  m_out += "{";
  m_first.push_back(true);
  return *this;
}
// No Sep here: popping returns to the parent, whose flag was cleared when this object began.
Json& Json::EndObject() {
  m_out += "}";
  m_first.pop_back();
  return *this;
}
Json& Json::BeginArray() {
  Sep();
  m_out += "[";
  m_first.push_back(true);
  return *this;
}
Json& Json::EndArray() {
  m_out += "]";
  m_first.pop_back();
  return *this;
}

// Labels "Id" and "Signer" give w = 6, so "Id:" gets four pad spaces and both values start in one
// column.
void Table::Print(FILE* out, const std::string& indent) const {
  size_t w = 0;
  for (auto& r : m_rows) w = std::max(w, r.first.size());
  for (auto& r : m_rows) {
    // A row without a label continues the one above it.
    std::fprintf(out, "%s%s%c%*s %s\n", indent.c_str(), r.first.c_str(),
                 r.first.empty() ? ' ' : ':', int(w - r.first.size()), "", r.second.c_str());
  }
}

Progress::Progress(std::string label)
    : m_label(std::move(label)), m_tty(platform::IsTerminal(platform::Stream::Error)) {}

// Erases only when a bar was drawn; resetting to -1 makes the destructor's call after an explicit
// Done do nothing.
void Progress::Done() {
  if (m_tty && m_last >= 0) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  m_last = -1;
}

void Progress::Update(int64_t done, int64_t total) {
  // A total of zero or less reads as 100, and done past total clamps to 100; redrawing only on a
  // changed percent caps output at 101 frames.
  const int percent = total > 0 ? int(std::clamp<int64_t>(done * 100 / total, 0, 100)) : 100;
  if (!m_tty || percent == m_last) return;
  m_last = percent;
  // The bar is 30 cells wide: 50% draws 15 '#' and 15 spaces.
  const int filled = percent * 30 / 100;
  std::fprintf(stderr, "\r%s [%s%s] %3d%%", m_label.c_str(),
               std::string(size_t(filled), '#').c_str(),
               std::string(size_t(30 - filled), ' ').c_str(), percent);
  std::fflush(stderr);
}

}  // namespace seal::cli
