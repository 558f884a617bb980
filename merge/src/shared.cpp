/*
 * Text helpers for the merge commands: hexadecimal to bytes, splitting comma or line lists, strict
 * integer reading, date and time reading, and rounding half to even. ToInt, ParseTimeText and
 * RoundTiesEven throw standard exceptions on bad input. HexImageText gives an empty string for a
 * text of odd length.
 */
#include "merge/shared.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace seal::merge {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to maxDigits decimal digits at pos; false when there are none or too many.
bool ReadNumber(const std::string& s, size_t& pos, size_t maxDigits, int& value) {
  size_t start = pos;
  value = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    // The digit count is checked before each digit is added, so with maxDigits 2 the text "123"
    // fails instead of being read as 12.
    if (pos - start == maxDigits) return false;
    value = value * 10 + (s[pos++] - '0');
  }
  return pos > start;
}

bool Expect(const std::string& s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool ParseDateTime(const std::string& s, char dateSeparator, platform::DateTime& t) {
  size_t pos = 0;
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  size_t yearStart = pos;
  if (!ReadNumber(s, pos, 4, t.year)) return false;
  // A year of one or two digits is read as 2000 plus that number, so "24-3-5" gives the year 2024;
  // three or four digits are used as they are.
  if (pos - yearStart <= 2) t.year += 2000;
  if (!Expect(s, pos, dateSeparator) || !ReadNumber(s, pos, 2, t.month) ||
      !Expect(s, pos, dateSeparator) || !ReadNumber(s, pos, 2, t.day)) {
    return false;
  }
  size_t blanks = pos;
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  if (pos < s.size()) {
    if (pos == blanks) return false;  // the time must be set apart from the date
    if (!ReadNumber(s, pos, 2, t.hour) || !Expect(s, pos, ':') ||
        !ReadNumber(s, pos, 2, t.minute)) {
      return false;
    }
    // Seconds are optional, but a ':' after the minutes must be followed by one or two digits;
    // ++pos steps over the ':' before they are read.
    if (pos < s.size() && s[pos] == ':' && !ReadNumber(s, ++pos, 2, t.second)) return false;
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
  }
  // Trailing blanks are allowed, anything else after the time fails, and the date must also pass
  // IsValidDate.
  return pos == s.size() && platform::IsValidDate(t);
}

}  // namespace

std::string HexImageText(const std::string& text) {
  // Each output byte comes from two hex digits, high digit first, so "1Af0" gives the bytes 0x1A
  // and 0xF0.
  if (text.size() % 2 != 0) return {};
  std::string image(text.size() / 2, '\0');
  for (size_t i = 0; i < image.size(); ++i) {
    int high = HexDigit(text[2 * i]);
    int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) break;
    image[i] = static_cast<char>(high << 4 | low);
  }
  return image;
}

std::vector<std::string> CommaList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A comma, LF, CR or CR LF each end an item. Empty items between separators are kept, but an
    // empty last item is not: "a,,b," gives "a", "", "b".
    if (c == ',' || c == '\n' || c == '\r') {
      items.push_back(std::move(item));
      item.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(std::move(item));
  return items;
}

int ToInt(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  // A leading '+' is dropped for from_chars unless a '-' follows it, so "+7" gives 7 and "+-7"
  // fails.
  if (begin < end && text[begin] == '+' && end - begin > 1 && text[begin + 1] != '-') ++begin;
  int value = 0;
  auto [ptr, error] = std::from_chars(text.data() + begin, text.data() + end, value);
  if (error == std::errc::result_out_of_range) {
    throw std::out_of_range("'" + text + "' is out of the integer range");
  }
  // begin == end catches a text that is empty or all blanks.
  if (error != std::errc() || ptr != text.data() + end || begin == end) {
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  }
  return value;
}

platform::DateTime ParseTimeText(const std::string& text) {
  char separator;
  // A '-' anywhere in the text picks '-' as the separator. A text with neither '-' nor '/' gives a
  // default DateTime instead of an error.
  if (text.find('-') != std::string::npos) {
    separator = '-';
  } else if (text.find('/') != std::string::npos) {
    separator = '/';
  } else {
    return {};
  }
  platform::DateTime t;
  if (!ParseDateTime(text, separator, t)) {
    throw std::runtime_error("'" + text + "' is not a valid date and time");
  }
  return t;
}

int RoundTiesEven(double value) {
  // Because the comparison is negated, NaN also leads to the error.
  if (!(value > std::numeric_limits<int>::min() - 0.5 &&
        value < std::numeric_limits<int>::max() + 0.5)) {
    throw std::range_error("value out of the integer range");
  }
  double floor = std::floor(value);
  double diff = value - floor;
  double rounded = floor;
  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2, because
  // floor(-2.5) is -3, which is odd.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1;
  if (rounded > std::numeric_limits<int>::max() || rounded < std::numeric_limits<int>::min()) {
    throw std::range_error("value out of the integer range");
  }
  return static_cast<int>(rounded);
}

}  // namespace seal::merge
