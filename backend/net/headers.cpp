/*
 * Compares and looks up header names without regard to ASCII case; the lookups return references
 * into the caller's headers, not copies.
 */
#include "net/headers.h"

#include <algorithm>

namespace net {
namespace {

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

const Header* FindHeader(const std::vector<Header>& headers, std::string_view name) {
  // The pointer is valid only while `headers` is unchanged.
  const auto it = std::ranges::find_if(
      headers, [name](const Header& header) { return EqualsIgnoreCase(header.name, name); });
  return it == headers.end() ? nullptr : &*it;
}

std::string_view HttpResponse::HeaderValue(std::string_view name) const {
  const Header* header = FindHeader(headers, name);
  // A header with an empty value looks the same as an absent one here.
  return header ? std::string_view(header->value) : std::string_view();
}

}  // namespace net
