/*
 * Checks conversion between the system ANSI code page, UTF-8 and big-endian UTF-16 under GBK,
 * UTF-8 and ISO-8859-1, including how unconvertible input turns into question marks and which code
 * pages are refused. The fixture saves the system code page when it is constructed and restores it
 * in TearDown, so each test may switch it freely. Further tests cover the clock's injectable fixed
 * time and its date validation.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/codepage.h"

namespace seal::platform {
namespace {

// Each constant holds the same two characters, as the round trips require; UTF-16BE puts the high
// byte first.
const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kChineseGbk = "\xD6\xD0\xCE\xC4";
const std::string kChineseUtf16 = "\x4E\x2D\x65\x87";

class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSystemCodePage(m_saved); }
  // The member initializer runs at construction, before any test body changes the code page.
  std::string m_saved = SystemCodePage();
};

TEST_F(CodePageTest, GbkRoundTrips) {
  SetSystemCodePage("GBK");
  EXPECT_EQ(SystemCodePage(), "GBK");
  EXPECT_EQ(Utf8ToAnsi("a" + kChineseUtf8), "a" + kChineseGbk);
  EXPECT_EQ(AnsiToUtf8(kChineseGbk + "b"), kChineseUtf8 + "b");
  EXPECT_EQ(AnsiToUtf16BE(kChineseGbk), kChineseUtf16);
  EXPECT_EQ(Utf16BEToAnsi(kChineseUtf16), kChineseGbk);
  EXPECT_EQ(Utf16BEToUtf8(kChineseUtf16), kChineseUtf8);
}

TEST_F(CodePageTest, Utf8RoundTrips) {
  SetSystemCodePage("UTF-8");
  EXPECT_EQ(AnsiToUtf8(kChineseUtf8), kChineseUtf8);
  // ASCII 'A' becomes the bytes 0x00 0x41 in UTF-16BE, hence the two-byte prefix.
  EXPECT_EQ(AnsiToUtf16BE("A" + kChineseUtf8), std::string("\0A", 2) + kChineseUtf16);
  EXPECT_EQ(Utf16BEToAnsi(kChineseUtf16), kChineseUtf8);
  EXPECT_EQ(AnsiToUtf8(""), "");
}

TEST_F(CodePageTest, UnconvertibleCharactersBecomeOneQuestionMarkEach) {
  SetSystemCodePage("GBK");
  EXPECT_EQ(Utf8ToAnsi("x\xF0\x9F\x98\x80y"), "x?y");  // emoji has no GBK form
  // The literal is split so that "b" is not read as another hex digit of \xFF.
  EXPECT_EQ(AnsiToUtf8("a\xFF"
                       "b"),
            "a?b");                                                // not a GBK byte
  EXPECT_EQ(AnsiToUtf8("a\xD6"), "a?");                            // truncated double byte
  // 0xD800 is a high surrogate with no low surrogate after it, so it gives one '?', and the next
  // unit 0x0041 stays 'A'.
  EXPECT_EQ(Utf16BEToUtf8(std::string("\xD8\x00\0A", 4)), "?A");   // lone surrogate
  EXPECT_EQ(Utf16BEToAnsi(std::string("\x00\x41\x00", 3)), "A?");  // odd length
  SetSystemCodePage("ISO-8859-1");
  EXPECT_EQ(AnsiToUtf16BE("\xE9"), std::string("\0\xE9", 2));
  // Each of the two characters becomes one '?', not one per UTF-8 byte.
  EXPECT_EQ(Utf8ToAnsi(kChineseUtf8), "??");
}

TEST_F(CodePageTest, UnknownCodePageIsRejected) {
  // A refused code page leaves the current one in place, as the last check shows.
  EXPECT_THROW(SetSystemCodePage("NO-SUCH-CODEPAGE"), std::invalid_argument);
  // Texts in the system code page must read as ASCII where they are ASCII (XML, PDF keys).
  EXPECT_THROW(SetSystemCodePage("UTF-16"), std::invalid_argument);
  EXPECT_EQ(SystemCodePage(), m_saved);
}

TEST(Clock, FixedTimeIsInjectable) {
  DateTime fixed{2021, 3, 4, 5, 6, 7};
  SetFixedNow(&fixed);
  EXPECT_EQ(Now(), fixed);
  int64_t millis = NowMillis();
  // Passing nullptr goes back to the real clock, whose milliseconds must then lie past the fixed
  // time's.
  SetFixedNow(nullptr);
  EXPECT_GT(NowMillis(), millis);
  EXPECT_TRUE(IsValidDate(Now()));
}

// Leap years follow the Gregorian rule: divisible by 4, except centuries not divisible by 400; an
// all-zero date is invalid and year 9999 is accepted.
TEST(Clock, IsValidDate) {
  struct Case {
    DateTime t;
    bool valid;
  } cases[] = {
      {{2024, 2, 29, 23, 59, 59}, true}, {{2023, 2, 29, 0, 0, 0}, false},
      {{1900, 2, 29, 0, 0, 0}, false},   {{2000, 2, 29, 0, 0, 0}, true},
      {{2024, 4, 31, 0, 0, 0}, false},   {{2024, 13, 1, 0, 0, 0}, false},
      {{2024, 1, 0, 0, 0, 0}, false},    {{2024, 1, 1, 24, 0, 0}, false},
      {{2024, 1, 1, 0, 60, 0}, false},   {{2024, 1, 1, 0, 0, 60}, false},
      {{0, 0, 0, 0, 0, 0}, false},       {{9999, 12, 31, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidDate(c.t), c.valid) << c.t.year << "-" << c.t.month << "-" << c.t.day << " "
                                         << c.t.hour << ":" << c.t.minute << ":" << c.t.second;
  }
}

}  // namespace
}  // namespace seal::platform
