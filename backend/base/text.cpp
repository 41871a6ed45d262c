#include "base/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace base {
namespace {

// ".5", ".000001": the `digits` lowest decimal digits of `v` as a fraction without trailing
// zeros; empty when they are all zero.
std::string fraction(std::uint64_t v, int digits) {
  std::string out = fmt::format(".{:0{}}", v, digits);
  while (out.back() == '0')
    out.pop_back();
  return out.size() == 1 ? std::string() : out;
}

struct Rune {
  char32_t value;
  std::size_t width;  // 0: the first byte does not start a valid UTF-8 sequence
};

// Decodes the first UTF-8 sequence of `s` (non-empty) as Go does: overlong forms, surrogates and
// values above U+10FFFF are invalid, and so is a sequence cut short.
Rune decodeRune(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80)
    return {b0, 1};
  std::size_t width = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
    value = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    value = b0 & 0x0Fu;
    if (b0 == 0xE0)
      lo = 0xA0;
    if (b0 == 0xED)
      hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    value = b0 & 0x07u;
    if (b0 == 0xF0)
      lo = 0x90;
    if (b0 == 0xF4)
      hi = 0x8F;
  } else {
    return {0, 0};
  }
  if (s.size() < width)
    return {0, 0};
  for (std::size_t i = 1; i < width; ++i) {
    const unsigned char b = byte(i);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF))
      return {0, 0};
    value = (value << 6) | (b & 0x3Fu);
  }
  return {value, width};
}

struct RuneRange {
  char32_t first;
  char32_t last;
};

// Code points Go does not print as they are (see Quote in text.h), sorted.
constexpr std::array<RuneRange, 29> kNotPrintable = {{
    {0x0000, 0x001F},     // C0 controls
    {0x007F, 0x00A0},     // DEL, C1 controls, no-break space
    {0x00AD, 0x00AD},     // soft hyphen
    {0x0600, 0x0605},     // Arabic number signs
    {0x061C, 0x061C},     // Arabic letter mark
    {0x06DD, 0x06DD},     // Arabic end of ayah
    {0x070F, 0x070F},     // Syriac abbreviation mark
    {0x0890, 0x0891},     // Arabic pound and piastre marks
    {0x08E2, 0x08E2},     // Arabic disputed end of ayah
    {0x1680, 0x1680},     // Ogham space
    {0x180E, 0x180E},     // Mongolian vowel separator
    {0x2000, 0x200F},     // spaces, zero-width characters, direction marks
    {0x2028, 0x202F},     // line and paragraph separators, embeddings, narrow no-break space
    {0x205F, 0x206F},     // medium space, invisible operators, isolates
    {0x3000, 0x3000},     // ideographic space
    {0xD800, 0xF8FF},     // surrogates, private use
    {0xFDD0, 0xFDEF},     // non-characters
    {0xFEFF, 0xFEFF},     // byte order mark
    {0xFFF9, 0xFFFB},     // interlinear annotation
    {0xFFFE, 0xFFFF},     // non-characters
    {0x110BD, 0x110BD},   // Kaithi number sign
    {0x110CD, 0x110CD},   // Kaithi number sign above
    {0x13430, 0x1343F},   // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},   // shorthand format controls
    {0x1D173, 0x1D17A},   // musical symbol format controls
    {0x1FFFE, 0x1FFFF},   // non-characters
    {0x2FFFE, 0x2FFFF},   // non-characters
    {0x323B0, 0xE00FF},   // unassigned planes, language tags
    {0xE01F0, 0x10FFFF},  // unassigned, private use planes
}};

bool isPrintable(char32_t r) {
  const auto it =
      std::upper_bound(kNotPrintable.begin(), kNotPrintable.end(), r,
                       [](char32_t v, const RuneRange& range) { return v < range.first; });
  return it == kNotPrintable.begin() || std::prev(it)->last < r;
}

void appendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  const auto code = static_cast<std::uint32_t>(r);
  if (r < ' ' || r == 0x7F) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", code);
  } else if (r < 0x10000) {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", code);
  } else {
    fmt::format_to(std::back_inserter(out), "\\U{:08x}", code);
  }
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  constexpr std::uint64_t kMicro = 1'000;
  constexpr std::uint64_t kMilli = 1'000'000;
  constexpr std::uint64_t kSecond = 1'000'000'000;
  const std::int64_t n = d.count();
  // Unsigned so that the minimum duration negates without overflow.
  const std::uint64_t u = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::string sign = n < 0 ? "-" : "";
  if (u == 0)
    return "0s";
  if (u < kMicro)
    return fmt::format("{}{}ns", sign, u);
  if (u < kMilli)
    return fmt::format("{}{}{}µs", sign, u / kMicro, fraction(u % kMicro, 3));
  if (u < kSecond)
    return fmt::format("{}{}{}ms", sign, u / kMilli, fraction(u % kMilli, 6));
  const std::uint64_t seconds = u / kSecond;
  const std::string secs = fmt::format("{}{}s", seconds % 60, fraction(u % kSecond, 9));
  if (seconds < 60)
    return sign + secs;
  if (seconds < 3600)
    return fmt::format("{}{}m{}", sign, seconds / 60, secs);
  return fmt::format("{}{}h{}m{}", sign, seconds / 3600, seconds / 60 % 60, secs);
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const Rune rune = decodeRune(s);
    if (rune.width == 0) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(s[0]));
      s.remove_prefix(1);
      continue;
    }
    if (rune.value == '"' || rune.value == '\\') {
      out += '\\';
      out += s[0];
    } else if (isPrintable(rune.value)) {
      out.append(s.substr(0, rune.width));
    } else {
      appendEscaped(out, rune.value);
    }
    s.remove_prefix(rune.width);
  }
  out += '"';
  return out;
}

std::string FormatBool(bool b) {
  return b ? "true" : "false";
}

std::string FormatFloat(double f) {
  if (std::isnan(f))
    return "NaN";
  if (std::isinf(f))
    return f > 0 ? "+Inf" : "-Inf";
  // The shortest round-trip digits come from to_chars as "-d.ddde+xx"; Go's layout is applied
  // to those digits below.
  std::array<char, 32> buf{};
  const char* end =
      std::to_chars(buf.data(), buf.data() + buf.size(), f, std::chars_format::scientific).ptr;
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits(1, sci[0]);
  if (e > 1)
    digits.append(sci.substr(2, e - 2));
  int exp = 0;
  std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), exp);
  if (sci[e + 1] == '-')
    exp = -exp;

  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    fmt::format_to(std::back_inserter(out), "e{}{:02d}", exp < 0 ? '-' : '+', std::abs(exp));
  } else if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else {
    const auto whole = static_cast<std::size_t>(exp + 1);
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole);
      out += '.';
      out.append(digits, whole);
    }
  }
  return out;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace base
