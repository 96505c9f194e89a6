/*
 * Checks the decimal helpers: ParseDecimal reads a whole string or nothing, LeadingDecimal splits
 * a leading number from its rest as strtod does, and the writers match C-locale printf.
 * KeepCNumericLocale is checked to leave printf and localeconv with a dot.
 */
#include "media/engine/DecimalText.h"

#include <clocale>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Run under the German locale too (see tests/CMakeLists.txt), where strtod stops at the dot.
TEST(DecimalText, ParsesWithADotInEveryLocale) {
  // A comma, surrounding space, infinity, overflow or a doubled sign give no value.
  const struct {
    const char* Text;
    std::optional<double> Value;
  } cases[] = {
      {"29.97", 29.97},        {"-3", -3.0},          {"+1.5", 1.5},
      {"1e3", 1000.0},         {"0.5", 0.5},          {"", std::nullopt},
      {"29,97", std::nullopt}, {" 1", std::nullopt},  {"1 ", std::nullopt},
      {"abc", std::nullopt},   {"inf", std::nullopt}, {"1e999", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseDecimal(c.Text), c.Value) << c.Text;
}

TEST(DecimalText, LeadingNumberSplitsAsStrtodDoes) {
  // Overflow and underflow still give a value here, as with strtod: plus or minus HUGE_VAL, and 0.
  const struct {
    const char* Text;
    std::optional<double> Value;
    const char* Rest;
  } cases[] = {
      {"128k", 128.0, "k"},    {"1.5M", 1.5, "M"},      {"16:9", 16.0, ":9"},
      {"x", std::nullopt, ""}, {"1e999", HUGE_VAL, ""}, {"-1e999", -HUGE_VAL, ""},
      {"1e-999", 0.0, ""},
  };
  for (const auto& c : cases) {
    std::string_view rest;
    EXPECT_EQ(LeadingDecimal(c.Text, &rest), c.Value) << c.Text;
    // The rest is checked only when a number was read.
    if (c.Value) {
      EXPECT_EQ(rest, c.Rest) << c.Text;
    }
  }
}

TEST(DecimalText, WritesAsTheCLocaleDoes) {
  EXPECT_EQ(GeneralDecimal(29.97), "29.97");
  // %g style: six significant digits, switching to an exponent at 1e6.
  EXPECT_EQ(GeneralDecimal(1.0 / 3.0), "0.333333");
  EXPECT_EQ(GeneralDecimal(1e6), "1e+06");
  EXPECT_EQ(GeneralDecimal(44100), "44100");
  EXPECT_EQ(FixedDecimal(12.5, 6), "12.500000");
  EXPECT_EQ(FixedDecimal(-0.25, 2), "-0.25");
}

TEST(DecimalText, KeepsTheCNumericLocaleForTheLibraries) {
  KeepCNumericLocale();
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", 29.97);
  EXPECT_STREQ(text, "29.97");
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

}  // namespace
