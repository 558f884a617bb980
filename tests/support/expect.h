#pragma once
// Exception checks that fail when nothing is thrown and compare the text as a literal.
#include <gtest/gtest.h>

#include <string>

namespace seal::test {

inline constexpr char kNothingThrown[] = "<nothing thrown>";

// The text of the E that f throws, or kNothingThrown. Other exceptions pass through and fail
// the test as unexpected.
template <class E, class F>
std::string ThrownText(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return kNothingThrown;
}

}  // namespace seal::test

#define EXPECT_THROW_MSG(statement, type, text) \
  EXPECT_EQ(::seal::test::ThrownText<type>([&] { statement; }), std::string(text))
#define ASSERT_THROW_MSG(statement, type, text) \
  ASSERT_EQ(::seal::test::ThrownText<type>([&] { statement; }), std::string(text))
