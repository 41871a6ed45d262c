/*
 * Converts between RFC 3339 text, system-clock instants and a count of Unix seconds plus
 * nanoseconds with a UTC offset. Parsing moves a cursor over the text, collects the civil fields
 * and then subtracts the offset to reach UTC seconds. Formatting goes the other way and adds the
 * offset before it splits the seconds into a date and a time of day. These splits round down, so
 * the nanoseconds and the second of the day stay non-negative before 1970 too. Before and Equal
 * rely on that form and leave the offset out.
 */
#include "base/time.h"

#include <fmt/format.h>

#include <cstdlib>
#include <limits>
#include <optional>

#include "base/text.h"

namespace base {
namespace {

using std::chrono::nanoseconds;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

// Quotient rounded towards negative infinity, where C++ division truncates towards zero. With a =
// -1 and b = 86'400, q is 0 and the remainder is -1, so the result is -1: one second before 1970
// belongs to the previous day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// "+0200" (Go's -0700) or, with `separator` ":", "+02:00" (Go's -07:00); seconds are not shown.
std::string formatOffset(int offset_seconds, std::string_view separator) {
  // The sign comes from the offset and the digits from its absolute value, so -5400 becomes 90
  // minutes and prints as "-01:30" with ":" as separator.
  const int minutes = std::abs(offset_seconds) / 60;
  return fmt::format("{}{:02d}{}{:02d}", offset_seconds < 0 ? '-' : '+', minutes / 60, separator,
                     minutes % 60);
}

// Reads `text` one layout element at a time, as Go's parser does, so that an error can name the
// element and the rest of the text that failed to match it.
class Rfc3339Parser {
 public:
  explicit Rfc3339Parser(std::string_view text) : text_(text), rest_(text) {}

  // The civil fields and the offset, checked for range.
  struct Fields {
    std::chrono::year_month_day date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int32_t nanos = 0;
    int offset_seconds = 0;
  };
  // False with error() set when `text` is not strict RFC 3339.
  bool Parse(Fields& f) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (!number(4, "2006", year) || !literal('-') || !number(2, "01", month))
      return false;
    // Checked before the next separator is read, so "2024-13" reports the month and not the text
    // missing after it.
    if (month < 1 || month > 12)
      return outOfRange("month");
    if (!literal('-') || !number(2, "02", day) || !literal('T') || !number(2, "15", f.hour)) {
      return false;
    }
    if (f.hour > 23)
      return outOfRange("hour");
    if (!literal(':') || !number(2, "04", f.minute))
      return false;
    if (f.minute > 59)
      return outOfRange("minute");
    if (!literal(':') || !number(2, "05", f.second))
      return false;
    if (f.second > 59)
      return outOfRange("second");
    // fraction() cannot fail: it leaves a lone "." in rest_, where zone() then rejects it.
    f.nanos = fraction();
    if (!zone(f.offset_seconds))
      return false;
    if (!rest_.empty()) {
      error_ = Error(fmt::format("parsing time {}: extra text: {}", Quote(text_), Quote(rest_)));
      return false;
    }
    f.date = std::chrono::year_month_day{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
    // The day can be checked only with its year and month: 2024-02-29 passes, 2023-02-29 does not.
    // As the last check, it gives way to any other error in the text.
    return f.date.ok() || outOfRange("day");
  }

  // Call only after Parse has returned false; until then the optional is empty.
  const Error& error() const { return *error_; }

 private:
  // `width` digits for the layout element `element`.
  bool number(std::size_t width, std::string_view element, int& out) {
    // The length check keeps the indexing below in range. On failure rest_ is left whole, so the
    // message quotes the text from the start of this element.
    if (rest_.size() < width)
      return cannotParse(element);
    out = 0;
    for (std::size_t i = 0; i < width; ++i) {
      if (!isDigit(rest_[i]))
        return cannotParse(element);
      out = out * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(width);
    return true;
  }

  bool literal(char c) {
    if (rest_.empty() || rest_[0] != c)
      return cannotParse(std::string_view(&c, 1));
    rest_.remove_prefix(1);
    return true;
  }

  // An optional ".digits"; digits past nanoseconds are dropped.
  std::int32_t fraction() {
    if (rest_.size() < 2 || rest_[0] != '.' || !isDigit(rest_[1]))
      return 0;
    std::size_t end = 1;
    while (end < rest_.size() && isDigit(rest_[end]))
      ++end;
    std::int32_t nanos = 0;
    // Nine rounds, whatever the input: short fractions are padded with zeros and long ones cut.
    // ".5" gives 500'000'000 and ".1234567891" gives 123'456'789.
    for (std::size_t i = 1; i <= 9; ++i) {
      nanos = nanos * 10 + (i < end ? rest_[i] - '0' : 0);
    }
    // Drops the digits past the ninth as well, or zone() would meet them.
    rest_.remove_prefix(end);
    return nanos;
  }

  // "Z" or "+hh:mm" / "-hh:mm".
  bool zone(int& offset_seconds) {
    if (!rest_.empty() && rest_[0] == 'Z') {
      rest_.remove_prefix(1);
      offset_seconds = 0;
      return true;
    }
    // The size test comes first because the tests after it read fixed positions up to index 5.
    if (rest_.size() < 6 || (rest_[0] != '+' && rest_[0] != '-') || rest_[3] != ':' ||
        !isDigit(rest_[1]) || !isDigit(rest_[2]) || !isDigit(rest_[4]) || !isDigit(rest_[5])) {
      return cannotParse("Z07:00");
    }
    const int hours = (rest_[1] - '0') * 10 + (rest_[2] - '0');
    const int minutes = (rest_[4] - '0') * 10 + (rest_[5] - '0');
    if (hours > 23)
      return outOfRange("time zone offset hour");
    if (minutes > 59)
      return outOfRange("time zone offset minute");
    // The sign applies to hours and minutes together: "-01:30" gives -60 * 90 = -5400.
    offset_seconds = (rest_[0] == '-' ? -60 : 60) * (hours * 60 + minutes);
    rest_.remove_prefix(6);
    return true;
  }

  // Returns false, like outOfRange, so that a failed check can record its error and return in one
  // expression.
  bool cannotParse(std::string_view element) {
    error_ = Error(fmt::format("parsing time {} as {}: cannot parse {} as {}", Quote(text_),
                               Quote(kLayout), Quote(rest_), Quote(element)));
    return false;
  }

  bool outOfRange(std::string_view what) {
    error_ = Error(fmt::format("parsing time {}: {} out of range", Quote(text_), what));
    return false;
  }

  // Both views refer to the caller's characters, which must outlive the parser. text_ stays whole
  // for the messages while rest_ shrinks from the front.
  std::string_view text_;
  std::string_view rest_;
  std::optional<Error> error_;
};

}  // namespace

Time Time::Now() {
  return FromSys(std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now()));
}

Time Time::FromSys(std::chrono::sys_time<nanoseconds> t, int offset_seconds) {
  const std::int64_t ns = t.time_since_epoch().count();
  // Rounding down keeps the remainder in 0..999'999'999: -1 ns becomes second -1 plus 999'999'999
  // ns.
  const std::int64_t seconds = floorDiv(ns, kNanosPerSecond);
  return Time(seconds, static_cast<std::int32_t>(ns - seconds * kNanosPerSecond), offset_seconds);
}

Result<Time> Time::ParseRFC3339(std::string_view text) {
  Rfc3339Parser parser(text);
  Rfc3339Parser::Fields f{};
  if (!parser.Parse(f))
    return Fail(parser.error());
  const std::int64_t days = std::chrono::sys_days(f.date).time_since_epoch().count();
  // Seconds as if the civil fields were UTC; the offset is taken off below. For
  // 2024-03-05T10:20:30+02:00 this is 19787 * 86'400 + 37'230 = 1'709'634'030, and minus 7200 the
  // stored value is 1'709'626'830.
  const std::int64_t local = days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
  return Time(local - f.offset_seconds, f.nanos, f.offset_seconds);
}

bool Time::IsZero() const {
  return unix_seconds_ == kZeroUnixSeconds && nanos_ == 0;
}

std::chrono::sys_time<nanoseconds> Time::Sys() const {
  using Limits = std::numeric_limits<std::int64_t>;
  // Whole seconds that still leave room for the nanoseconds part.
  constexpr std::int64_t kMaxSeconds = Limits::max() / kNanosPerSecond - 1;
  if (unix_seconds_ > kMaxSeconds)
    return std::chrono::sys_time<nanoseconds>::max();
  if (unix_seconds_ < -kMaxSeconds)
    return std::chrono::sys_time<nanoseconds>::min();
  return std::chrono::sys_time<nanoseconds>(nanoseconds(unix_seconds_ * kNanosPerSecond + nanos_));
}

Time Time::In(int offset_seconds) const {
  return Time(unix_seconds_, nanos_, offset_seconds);
}

std::string Time::civil(char date_time_separator, bool with_fraction) const {
  // A local second of -1 falls on day -1 at second 86'399, which prints as 1969-12-31 23:59:59.
  const std::int64_t local = unix_seconds_ + offset_;
  const std::int64_t days = floorDiv(local, kSecondsPerDay);
  const std::int64_t second_of_day = local - days * kSecondsPerDay;
  const std::chrono::year_month_day date{
      std::chrono::sys_days(std::chrono::days(static_cast<std::chrono::days::rep>(days)))};
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}{}{:02d}:{:02d}:{:02d}",
                                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                static_cast<unsigned>(date.day()), date_time_separator,
                                second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
  if (with_fraction && nanos_ != 0) {
    std::string fraction = fmt::format(".{:09d}", nanos_);
    // Stops before the "." because nanos_ is not zero here, so some digit is not '0': ".500000000"
    // becomes ".5".
    while (fraction.back() == '0')
      fraction.pop_back();
    out += fraction;
  }
  return out;
}

std::string Time::FormatRFC3339() const {
  return civil('T', false) + (offset_ == 0 ? "Z" : formatOffset(offset_, ":"));
}

std::string Time::FormatRFC3339Nano() const {
  return civil('T', true) + (offset_ == 0 ? "Z" : formatOffset(offset_, ":"));
}

std::string Time::FormatDateTime() const {
  return civil(' ', false);
}

std::string Time::String() const {
  const std::string offset = formatOffset(offset_, "");
  return fmt::format("{} {} {}", civil(' ', true), offset, offset_ == 0 ? "UTC" : offset);
}

bool Time::Before(const Time& other) const {
  // Comparing seconds first is enough because nanos_ only ever adds to them, for instants before
  // 1970 too.
  return unix_seconds_ < other.unix_seconds_ ||
         (unix_seconds_ == other.unix_seconds_ && nanos_ < other.nanos_);
}

bool Time::Equal(const Time& other) const {
  return unix_seconds_ == other.unix_seconds_ && nanos_ == other.nanos_;
}

}  // namespace base
