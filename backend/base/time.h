#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// An instant with nanosecond precision plus the UTC offset it was written in, like Go's time.Time
// with a fixed zone. The zero value is Go's zero time, 0001-01-01T00:00:00Z. Years 0000..9999 are
// supported. A plain value: copies are independent and const members are safe from any thread.
class Time {
 public:
  // The zero time: IsZero() is true.
  Time() = default;

  // The current instant, at offset 0.
  static Time Now();
  static Time FromSys(std::chrono::sys_time<std::chrono::nanoseconds> t, int offset_seconds = 0);

  // Strict RFC 3339: "2024-03-05T10:20:30Z", "2024-03-05T10:20:30.123456789+02:00"; the offset is
  // kept. Digits beyond nanoseconds are ignored. Errors read like Go's:
  // `parsing time "<text>" as "2006-01-02T15:04:05Z07:00": cannot parse "<rest>" as "<element>"`
  // or `parsing time "<text>": month out of range`.
  static Result<Time> ParseRFC3339(std::string_view text);

  // True for the zero instant, whatever the offset.
  bool IsZero() const;

  // The instant. Instants outside what nanoseconds since 1970 can hold (before 1677 or after
  // 2262, such as the zero time) saturate to the earliest or latest representable instant.
  std::chrono::sys_time<std::chrono::nanoseconds> Sys() const;
  int OffsetSeconds() const { return offset_; }
  // The same instant written at another offset.
  Time In(int offset_seconds) const;

  // "2024-03-05T10:20:30+02:00", "Z" for offset 0; whole seconds.
  std::string FormatRFC3339() const;
  // As FormatRFC3339 with the fraction, trailing zeros dropped: "2024-03-05T10:20:30.5Z". This is
  // the JSON form.
  std::string FormatRFC3339Nano() const;
  // Go's Time.String(): "2024-03-05 10:20:30.5 +0200 +0200", "2024-03-05 10:20:30 +0000 UTC".
  std::string String() const;
  // "2024-03-05 10:20:30" in the time's own offset, whole seconds (Go's layout
  // "2006-01-02 15:04:05").
  std::string FormatDateTime() const;

  // Comparisons of the instant alone.
  bool Before(const Time& other) const;
  bool After(const Time& other) const { return other.Before(*this); }
  bool Equal(const Time& other) const;

  // Same instant AND same offset, like Go's == on time.Time; use Equal for the instant alone.
  friend bool operator==(const Time&, const Time&) = default;

 private:
  static constexpr std::int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z

  Time(std::int64_t unix_seconds, std::int32_t nanos, int offset_seconds)
      : unix_seconds_(unix_seconds), nanos_(nanos), offset_(offset_seconds) {}

  // "2024-03-05T10:20:30" (or with `date_time_separator` ' ') in the time's own offset, with
  // the fraction when `with_fraction` and it is not zero.
  std::string civil(char date_time_separator, bool with_fraction) const;

  std::int64_t unix_seconds_ = kZeroUnixSeconds;
  std::int32_t nanos_ = 0;  // 0..999'999'999
  int offset_ = 0;
};

}  // namespace base
