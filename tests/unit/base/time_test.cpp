/*
 * Checks a time value that joins an instant with a UTC offset: strict RFC 3339 parsing, the Go
 * text forms, conversion to and from system clock time, the zero time and comparison. Parsing
 * yields either a Time or an error, so the table tests assert which one they got before they use
 * it, while fixed valid texts are dereferenced directly. Texts are compared exactly, error
 * messages included.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

using namespace std::chrono;

// The double quotes are part of the value, because the error message shows the layout in quotes.
constexpr std::string_view kLayout = R"("2006-01-02T15:04:05Z07:00")";

TEST(TimeTest, ParseKeepsOffsetAndFormatsLikeGo) {
  // Offsets are in seconds east of UTC, so -05:30 is -(5 * 3600 + 30 * 60) = -19800.
  const struct {
    std::string text;
    int offset;
    std::string utc;  // the same instant at offset 0, RFC3339Nano
    std::string rfc3339;
    std::string nano;
    std::string go_string;
  } cases[] = {
      {"2024-03-05T10:20:30Z", 0, "2024-03-05T10:20:30Z", "2024-03-05T10:20:30Z",
       "2024-03-05T10:20:30Z", "2024-03-05 10:20:30 +0000 UTC"},
      {"2024-03-05T10:20:30.123456789+02:00", 7200, "2024-03-05T08:20:30.123456789Z",
       "2024-03-05T10:20:30+02:00", "2024-03-05T10:20:30.123456789+02:00",
       "2024-03-05 10:20:30.123456789 +0200 +0200"},
      {"2024-03-05T10:20:30.5-05:30", -19800, "2024-03-05T15:50:30.5Z", "2024-03-05T10:20:30-05:30",
       "2024-03-05T10:20:30.5-05:30", "2024-03-05 10:20:30.5 -0530 -0530"},
      // Trailing zeros of the fraction are dropped; digits past nanoseconds are ignored.
      {"2024-03-05T10:20:30.100Z", 0, "2024-03-05T10:20:30.1Z", "2024-03-05T10:20:30Z",
       "2024-03-05T10:20:30.1Z", "2024-03-05 10:20:30.1 +0000 UTC"},
      {"2024-03-05T10:20:30.0000000019Z", 0, "2024-03-05T10:20:30.000000001Z",
       "2024-03-05T10:20:30Z", "2024-03-05T10:20:30.000000001Z",
       "2024-03-05 10:20:30.000000001 +0000 UTC"},
      // The offset moves the date across a year boundary.
      {"2024-01-01T00:30:00+01:00", 3600, "2023-12-31T23:30:00Z", "2024-01-01T00:30:00+01:00",
       "2024-01-01T00:30:00+01:00", "2024-01-01 00:30:00 +0100 +0100"},
      {"2024-02-29T23:59:59-00:01", -60, "2024-03-01T00:00:59Z", "2024-02-29T23:59:59-00:01",
       "2024-02-29T23:59:59-00:01", "2024-02-29 23:59:59 -0001 -0001"},
      {"9999-12-31T23:59:59.999999999Z", 0, "9999-12-31T23:59:59.999999999Z",
       "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.999999999Z",
       "9999-12-31 23:59:59.999999999 +0000 UTC"},
      {"0001-01-01T01:00:00+01:00", 3600, "0001-01-01T00:00:00Z", "0001-01-01T01:00:00+01:00",
       "0001-01-01T01:00:00+01:00", "0001-01-01 01:00:00 +0100 +0100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = Time::ParseRFC3339(c.text);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(t->OffsetSeconds(), c.offset);
    // In changes the offset and keeps the instant: 10:20:30 at +02:00 becomes 08:20:30 at offset
    // 0.
    EXPECT_EQ(t->In(0).FormatRFC3339Nano(), c.utc);
    EXPECT_EQ(t->FormatRFC3339(), c.rfc3339);
    EXPECT_EQ(t->FormatRFC3339Nano(), c.nano);
    EXPECT_EQ(t->String(), c.go_string);
    // The date takes 10 characters, the space 1 and the time 8, which makes 19.
    EXPECT_EQ(t->FormatDateTime(), c.go_string.substr(0, 19));  // its date and time, no fraction
    // The round trip uses the nanosecond form because FormatRFC3339 drops the fraction. The
    // comparison below covers the offset too, so both must survive.
    const auto again = Time::ParseRFC3339(t->FormatRFC3339Nano());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *t);
  }
}

TEST(TimeTest, InstantMatchesTheCalendar) {
  const auto t = Time::ParseRFC3339("2024-03-05T10:20:30.25+02:00");
  ASSERT_TRUE(t.has_value());
  // Sys gives the instant in UTC, so two hours come off the parsed wall clock: 10:20:30.25 becomes
  // 08:20:30.25.
  EXPECT_EQ(t->Sys(), sys_days(2024y / March / 5) + 8h + 20min + 30s + 250ms);

  // Before 1970 the fraction still counts forwards from the whole second.
  const Time before_epoch =
      Time::FromSys(sys_days(1969y / December / 31) + 23h + 59min + 59s + 500ms);
  // The instant is half a second before 1970. Rounding towards zero would leave second 0 with a
  // negative fraction, while rounding down gives 23:59:59 plus .5.
  EXPECT_EQ(before_epoch.FormatRFC3339Nano(), "1969-12-31T23:59:59.5Z");
  // The second argument of FromSys only sets the offset, so the wall clock moves back one hour and
  // the instant stays.
  EXPECT_EQ(Time::FromSys(before_epoch.Sys(), -3600).FormatRFC3339Nano(),
            "1969-12-31T22:59:59.5-01:00");
}

TEST(TimeTest, ZeroTimeIsGosZeroTime) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.FormatRFC3339(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.FormatRFC3339Nano(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.String(), "0001-01-01 00:00:00 +0000 UTC");
  // Too early for nanoseconds since 1970: saturates.
  EXPECT_EQ(zero.Sys(), sys_time<nanoseconds>::min());
  // Being zero depends on the instant alone, so another offset does not change it although the
  // printed hour does.
  EXPECT_TRUE(zero.In(3600).IsZero());
  EXPECT_EQ(zero.In(3600).String(), "0001-01-01 01:00:00 +0100 +0100");

  const auto parsed = Time::ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->IsZero());
  EXPECT_EQ(*parsed, zero);
  // A single nanosecond past the zero instant already counts as a set time.
  EXPECT_FALSE(Time::ParseRFC3339("0001-01-01T00:00:00.000000001Z")->IsZero());
  // The upper end saturates as well: a 64-bit count of nanoseconds reaches only about 292 years
  // from 1970.
  EXPECT_EQ(Time::ParseRFC3339("9999-12-31T23:59:59Z")->Sys(), sys_time<nanoseconds>::max());
}

TEST(TimeTest, NowIsTheSystemClock) {
  // The clock is read on both sides of Now, so the check needs no tolerance. The casts bring both
  // readings to the nanosecond unit that Sys uses, as the tick of system_clock depends on the
  // platform.
  const auto before = time_point_cast<nanoseconds>(system_clock::now());
  const Time now = Time::Now();
  const auto after = time_point_cast<nanoseconds>(system_clock::now());
  EXPECT_FALSE(now.IsZero());
  EXPECT_EQ(now.OffsetSeconds(), 0);
  EXPECT_LE(before, now.Sys());
  EXPECT_LE(now.Sys(), after);
}

// The first two times are one instant written with two offsets. Equal, Before and After look at
// the instant, while == also wants the same offset.
TEST(TimeTest, EqualityNeedsTheOffsetButOrderingDoesNot) {
  const Time utc = *Time::ParseRFC3339("2024-03-05T08:20:30Z");
  const Time plus_two = *Time::ParseRFC3339("2024-03-05T10:20:30+02:00");
  const Time later = *Time::ParseRFC3339("2024-03-05T08:20:30.000000001Z");

  EXPECT_TRUE(utc.Equal(plus_two));
  EXPECT_NE(utc, plus_two);
  EXPECT_EQ(utc, plus_two.In(0));
  // The wall clock of plus_two reads 10:20:30 and that of later 08:20:30, so comparing the printed
  // hours would give the wrong order.
  EXPECT_TRUE(plus_two.Before(later));
  EXPECT_TRUE(later.After(plus_two));
  // For equal instants neither Before nor After holds, whatever the offsets.
  EXPECT_FALSE(utc.Before(plus_two));
  EXPECT_FALSE(utc.After(plus_two));
}

TEST(TimeTest, ParseIsStrict) {
  // A mismatch names the text left at the point where parsing stopped and the layout element
  // wanted there: "2024-3-5T10:20:30Z" stops at "3-5T10:20:30Z", where "01" stands for a two-digit
  // month. Text left after a complete time and values out of range have messages of their own,
  // without the layout.
  const struct {
    std::string text;
    std::string message;  // after `parsing time "<text>"`
  } cases[] = {
      {"", R"( as LAYOUT: cannot parse "" as "2006")"},
      {"2024-03-05 10:20:30Z", R"( as LAYOUT: cannot parse " 10:20:30Z" as "T")"},
      {"2024-03-05t10:20:30Z", R"( as LAYOUT: cannot parse "t10:20:30Z" as "T")"},
      {"2024-3-5T10:20:30Z", R"( as LAYOUT: cannot parse "3-5T10:20:30Z" as "01")"},
      {"2024-03-05T1:20:30Z", R"( as LAYOUT: cannot parse "1:20:30Z" as "15")"},
      {"2024-03-05T10:20:30", R"( as LAYOUT: cannot parse "" as "Z07:00")"},
      {"2024-03-05T10:20:30z", R"( as LAYOUT: cannot parse "z" as "Z07:00")"},
      {"2024-03-05T10:20:30+0200", R"( as LAYOUT: cannot parse "+0200" as "Z07:00")"},
      {"2024-03-05T10:20:30.Z", R"( as LAYOUT: cannot parse ".Z" as "Z07:00")"},
      {"2024-03-05T10:20:30,5Z", R"( as LAYOUT: cannot parse ",5Z" as "Z07:00")"},
      {"2024-03-05T10:20:30Zjunk", R"(: extra text: "junk")"},
      {"2024-03-05T10:20:30+02:00:00", R"(: extra text: ":00")"},
      {"2024-13-05T10:20:30Z", ": month out of range"},
      {"2024-00-05T10:20:30Z", ": month out of range"},
      {"2024-03-32T10:20:30Z", ": day out of range"},
      {"2023-02-29T10:20:30Z", ": day out of range"},
      {"2024-04-31T10:20:30Z", ": day out of range"},
      {"2024-03-05T24:00:00Z", ": hour out of range"},
      {"2024-03-05T10:60:00Z", ": minute out of range"},
      {"2024-03-05T10:20:60Z", ": second out of range"},
      {"2024-03-05T10:20:30+24:00", ": time zone offset hour out of range"},
      {"2024-03-05T10:20:30+02:60", ": time zone offset minute out of range"},
  };
  for (const auto& c : cases) {
    const auto t = Time::ParseRFC3339(c.text);
    ASSERT_FALSE(t.has_value()) << c.text;
    std::string want = "parsing time \"" + c.text + "\"" + c.message;
    // Only rows about a mismatch hold the placeholder, and the others are compared as they are.
    // The 6 below is the length of the word LAYOUT.
    if (const auto at = want.find("LAYOUT"); at != std::string::npos) {
      want.replace(at, 6, kLayout);
    }
    EXPECT_EQ(t.error().message(), want);
  }
}

// Both the whole text and the rest are quoted with escapes, so the message holds a backslash and
// an n, not a line break. The year is read first, which leaves the line break where "-" is wanted.
TEST(TimeTest, ParseErrorQuotesUnprintableText) {
  const auto t = Time::ParseRFC3339("2024\n");
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().message(),
            R"(parsing time "2024\n" as "2006-01-02T15:04:05Z07:00": cannot parse "\n" as "-")");
}

}  // namespace
}  // namespace base
