/*
 * Table-driven checks of the merge helpers that turn text into bytes, lists, integers and times,
 * and that round doubles to int. Each case prints its input through the `<<` on the expectation,
 * so a failing row names itself. Parsing failures differ by helper: ToInt throws
 * `std::invalid_argument` or `std::out_of_range`, and RoundTiesEven throws `std::range_error`.
 * ParseTimeText returns an unset DateTime for text of no known shape and throws
 * `std::runtime_error` for text that has the shape but an impossible value.
 */
#include "merge/shared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "expect.h"

namespace seal::merge {
namespace {

using platform::DateTime;
using Items = std::vector<std::string>;

// Hex digits of either case decode in pairs. Odd-length text gives an empty image. Otherwise the
// image always has length/2 bytes, and every byte from the first bad pair on is zero. For example,
// in "42G14D" the pair "42" gives 'B' and "G1" is bad, so the valid "4D" after it still becomes
// zero.
TEST(HexImageText, ConvertsPairsUntilTheFirstBadOne) {
  struct Case {
    std::string text, image;
  } cases[] = {
      {"", ""},
      {"424D", "BM"},
      {"ff00aB", std::string("\xFF\x00\xAB", 3)},
      {"424", ""},                           // odd length: no image
      {"42G14D", std::string("B\0\0", 3)},   // stops at "G1", length kept
      {"4 2D4D", std::string("\0\0\0", 3)},  // first pair already bad
      {"424D-0", std::string("BM\0", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(HexImageText(c.text), c.image) << c.text;
}

// Commas and line breaks (CRLF, lone LF, trailing CR) all end an item. An end of text right after
// a separator adds no item, but an empty item between separators is kept, so "," yields one empty
// item.
TEST(CommaList, SplitsAtCommasAndLines) {
  struct Case {
    std::string text;
    Items items;
  } cases[] = {
      {"", {}},
      {"5", {"5"}},
      {"1,2,3", {"1", "2", "3"}},
      {"1,2,", {"1", "2"}},      // trailing comma adds nothing
      {"1,,3", {"1", "", "3"}},  // inner empty item stays
      {",", {""}},
      {"1\r\n2\n3\r", {"1", "2", "3"}},
      {"1,2\r\n3", {"1", "2", "3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommaList(c.text), c.items) << c.text;
}

// Surrounding spaces, a sign and leading zeros are accepted across the full 32-bit range. Any
// leftover character, hex or exponent form is invalid, and values outside int are out of range.
// The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
TEST(ToInt, AcceptsOnlyWholeIntegers) {
  struct Good {
    std::string text;
    int value;
  } good[] = {{"0", 0},
              {"42", 42},
              {"-7", -7},
              {"+7", 7},
              {" 12 ", 12},
              {"007", 7},
              {"2147483647", 2147483647},
              {"-2147483648", -2147483647 - 1}};
  for (const auto& c : good) EXPECT_EQ(ToInt(c.text), c.value) << c.text;

  for (std::string bad : {"", " ", "abc", "1.5", "12a", "1 2", "+", "-", "+-1", "0x10", "1e3"}) {
    EXPECT_THROW(ToInt(bad), std::invalid_argument) << bad;
  }
  for (std::string big : {"2147483648", "-2147483649", "99999999999999999999"}) {
    EXPECT_THROW(ToInt(big), std::out_of_range) << big;
  }
  // The error message quotes the rejected text.
  EXPECT_THROW_MSG(ToInt("x1"), std::invalid_argument, "'x1' is not a valid integer value");
}

// Dash or slash separators, one-digit fields and two-digit years (24 gives 2024) are all read. A
// missing time or missing seconds count as zero. Empty text and texts of other shapes, such as
// "now", give a default DateTime instead of throwing.
TEST(ParseTimeText, ReadsBothPatternsAndLeavesOtherTextsUnset) {
  struct Case {
    std::string text;
    DateTime time;
  } cases[] = {
      {"2024-03-05 14:07:09", {2024, 3, 5, 14, 7, 9}},
      {"2024/03/05 14:07:09", {2024, 3, 5, 14, 7, 9}},
      {"2024-3-5 4:7:9", {2024, 3, 5, 4, 7, 9}},
      {"2024-03-05", {2024, 3, 5, 0, 0, 0}},
      {"2024/3/5 23:59", {2024, 3, 5, 23, 59, 0}},
      {" 2024-02-29  08:00:00 ", {2024, 2, 29, 8, 0, 0}},
      {"24-02-29", {2024, 2, 29, 0, 0, 0}},
      {"", {}},
      {"20240305 140709", {}},
      {"now", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTimeText(c.text), c.time) << c.text;
}

// These texts come close to the patterns but break a calendar or clock rule, or mix separators or
// add extras. Examples are month 13, Feb 29 in 2023, Apr 31, hour 24, minute 60, a "T" or
// fractional seconds. Unlike "now" above, they throw.
TEST(ParseTimeText, RejectsTextsThatDoNotFit) {
  for (std::string bad : {"2024-13-01", "2023-02-29", "2024-04-31 10:00:00", "2024-01-01 24:00:00",
                          "2024-01-01 10:60", "2024-01-01 10", "2024-01-01T10:00:00", "2024/01-01",
                          "2024-01/01", "05-03", "-", "2024-01-01 10:00:00 PM", "12024-01-01",
                          "2024-001-01", "2024-01-01 10:00:00.5"}) {
    EXPECT_THROW(ParseTimeText(bad), std::runtime_error) << bad;
  }
  EXPECT_THROW_MSG(ParseTimeText("2024-02-30"), std::runtime_error,
                   "'2024-02-30' is not a valid date and time");
}

TEST(RoundTiesEven, HalvesGoToEven) {
  struct Case {
    double value;
    int rounded;
  } cases[] = {{0.5, 0},
               {1.5, 2},
               {2.5, 2},
               {2.4999, 2},
               {2.5001, 3},
               {-0.5, 0},
               {-1.5, -2},
               {-2.5, -2},
               {-2.6, -3},
               {70.0, 70},
               {2147483647.4, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(RoundTiesEven(c.value), c.rounded) << c.value;
  for (double bad :
       {2147483647.5, -2147483648.6, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(RoundTiesEven(bad), std::range_error) << bad;
  }
}

}  // namespace
}  // namespace seal::merge
