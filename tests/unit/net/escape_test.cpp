/*
 * Checks PathEscape and QueryEscape against one table of inputs, including UTF-8, control bytes
 * and text that is already escaped.
 */
#include "net/escape.h"

#include <gtest/gtest.h>

namespace net {
namespace {

struct EscapeCase {
  // A string_view carries its length, so the row that starts with \x00 passes all 4 bytes, where a
  // plain C string would end at once.
  std::string_view input;
  std::string_view path;
  std::string_view query;
};

// Expected values are what Go's url.PathEscape and url.QueryEscape return.
constexpr EscapeCase kCases[] = {
    {"", "", ""},
    {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
    {"a b/c?d", "a%20b%2Fc%3Fd", "a+b%2Fc%3Fd"},
    {"\xC3\xBC", "%C3%BC", "%C3%BC"},  // "ü" in UTF-8
    {"$&+,:;=@", "$&+%2C:%3B=@", "%24%26%2B%2C%3A%3B%3D%40"},
    {"%", "%25", "%25"},
    {"100%25", "100%2525", "100%2525"},
    {"#[]!*'()", "%23%5B%5D%21%2A%27%28%29", "%23%5B%5D%21%2A%27%28%29"},
    {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
    {std::string_view("\x00\x1f\x7f\xff", 4), "%00%1F%7F%FF", "%00%1F%7F%FF"},
    {"+", "+", "%2B"},
};

TEST(EscapeTest, PathAndQueryFollowGo) {
  for (const EscapeCase& c : kCases) {
    // The two forms differ on a space, %20 against +, and on characters such as + and &, which the
    // path form keeps.
    EXPECT_EQ(PathEscape(c.input), c.path) << "input: " << c.input;
    EXPECT_EQ(QueryEscape(c.input), c.query) << "input: " << c.input;
  }
}

}  // namespace
}  // namespace net
