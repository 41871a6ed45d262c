/*
 * Escapes text byte by byte for use in URLs. Both public functions keep the unreserved characters
 * and send what they may not keep through appendEscaped; they differ only in the reserved
 * characters and the space.
 */
#include "net/escape.h"

namespace net {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Reserved characters that keep their meaning inside one path segment. Go leaves ',' and ';'
// out, as the path syntax saves them for parameters.
bool isSegmentSafe(unsigned char c) {
  switch (c) {
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

// Writes the high four bits, then the low four: 0xE9 gives digits 14 and 9, so "%E9". The unsigned
// type keeps both indexes within 0 to 15.
void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string PathEscape(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || isSegmentSafe(c)) {
      out += ch;
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::string QueryEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      // A literal '+' is not unreserved and becomes "%2B", so it stays distinct from a space.
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

}  // namespace net
