/*
 * Pins text helpers to the exact output of their Go counterparts for durations, quoted strings,
 * booleans and floats, and checks ASCII lower-casing. The larger tests are tables of input and
 * expected text that run through one loop, with a message that tells which row failed.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace base {
namespace {

using std::chrono::nanoseconds;

TEST(TextTest, FormatDurationMatchesGo) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  // Below one second the largest fitting unit is used with a fraction, as in 1500 ns giving 1.5µs.
  // From one second on the text is split into hours, minutes and seconds, and lower units stay
  // even when zero: 3600 s gives 1h0m0s. The last row has a magnitude one above the largest
  // std::int64_t, so it cannot be formatted by simply negating the count.
  const struct {
    std::int64_t ns;
    std::string want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1'000, "1µs"},
      {1'500, "1.5µs"},
      {2'100'000, "2.1ms"},
      {999'999'999, "999.999999ms"},
      {2'100'000'000, "2.1s"},
      {kSecond + 1, "1.000000001s"},
      {60 * kSecond, "1m0s"},
      {90 * kSecond, "1m30s"},
      {409 * kSecond, "6m49s"},
      {3600 * kSecond, "1h0m0s"},
      {3723 * kSecond + kSecond / 2, "1h2m3.5s"},
      {-90 * kSecond, "-1m30s"},
      {-1'500, "-1.5µs"},
      {std::numeric_limits<std::int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(nanoseconds(c.ns)), c.want) << c.ns;
  }
}

TEST(TextTest, QuoteMatchesGo) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"it's", R"("it's")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      // Printable UTF-8 is kept as it is, U+FFFD included.
      {"héllo 世界 😀 \xef\xbf\xbd", "\"héllo 世界 😀 \xef\xbf\xbd\""},
      // Controls: C0 and DEL as \x, C1 as \u.
      {std::string("\0", 1), R"("\x00")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"\x7f", R"("\x7f")"},
      {"\xc2\x85", R"("\u0085")"},
      // Not printable: no-break space, BOM, line separator, private use in and beyond the BMP.
      {"a\xc2\xa0z", R"("a\u00a0z")"},
      {"\xef\xbb\xbfid", R"("\ufeffid")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
      // Invalid UTF-8, byte by byte: stray, truncated, overlong, surrogate, beyond U+10FFFF.
      {"a\xffz", R"("a\xffz")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
  };
  for (const auto& c : cases) {
    // The message shows the expected text, since the input may hold raw control bytes.
    EXPECT_EQ(Quote(c.in), c.want) << c.want;
  }
}

TEST(TextTest, FormatBool) {
  EXPECT_EQ(FormatBool(true), "true");
  EXPECT_EQ(FormatBool(false), "false");
}

TEST(TextTest, FormatFloatMatchesGo) {
  // The digits are the fewest that read back as the same double. Plain form covers decimal
  // exponents from -4 to 5, so 999999 stays plain while 1e6 and 1e-5 switch, with at least two
  // exponent digits.
  const struct {
    double in;
    std::string want;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {21.0, "21"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {10.0 / 3.0, "3.3333333333333335"},
      {100000.0, "100000"},
      {999999.0, "999999"},
      {123456.7, "123456.7"},
      {1e6, "1e+06"},
      {123456789.0, "1.23456789e+08"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.0001, "0.0001"},
      {0.000123, "0.000123"},
      {1e-5, "1e-05"},
      {-1.25e-7, "-1.25e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    // Comparing text tells -0 from 0 and lets NaN match, which comparing doubles would not.
    EXPECT_EQ(FormatFloat(c.in), c.want) << c.want;
  }
}

TEST(TextTest, ToLowerASCIILowersOnlyASCIILetters) {
  EXPECT_EQ(ToLowerASCII("HTTPS://S3.Wasabisys.COM/x-1_Z"), "https://s3.wasabisys.com/x-1_z");
  // Lowering the letter would turn the bytes C3 84 into C3 A4.
  EXPECT_EQ(ToLowerASCII("\xc3\x84\xc3\xa4"), "\xc3\x84\xc3\xa4");  // "Ää": UTF-8 stays as it is
}

}  // namespace
}  // namespace base
