/*
 * Checks how ProxySettings picks proxies from environment variables and which one it uses for a
 * URL. Read() takes a lookup function, so each row supplies its own map and the process
 * environment stays untouched.
 */
#include "net/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace net {
namespace {

TEST(ProxySettingsTest, ReadsTheVariablesAsLibcurlDoes) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* what;
    Env env;
    ProxySettings want;
  } cases[] = {
      {"none", {}, {}},
      {"per scheme",
       {{"http_proxy", "http://p1:3128"}, {"https_proxy", "http://p2:3128"}},
       {.http = "http://p1:3128", .https = "http://p2:3128"}},
      {"upper-case HTTPS_PROXY counts, HTTP_PROXY never",
       {{"HTTP_PROXY", "http://cgi:1"}, {"HTTPS_PROXY", "http://p2:3128"}},
       {.https = "http://p2:3128"}},
      {"lower case first",
       {{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:1"}},
       {.https = "http://lower:1"}},
      {"all_proxy for what has none",
       {{"http_proxy", "http://p1:3128"}, {"ALL_PROXY", "socks5://all:1080"}},
       {.http = "http://p1:3128", .https = "socks5://all:1080"}},
      {"empty counts as unset",
       {{"https_proxy", ""}, {"all_proxy", "http://all:1"}, {"no_proxy", ""}, {"NO_PROXY", "a"}},
       {.http = "http://all:1", .https = "http://all:1", .no_proxy = "a"}},
      {"no_proxy", {{"no_proxy", "example.com,.internal"}}, {.no_proxy = "example.com,.internal"}},
  };
  for (const auto& c : cases) {
    const ProxySettings got =
        ProxySettings::Read([&](const std::string& name) -> std::optional<std::string> {
          if (auto it = c.env.find(name); it != c.env.end())
            return it->second;
          return std::nullopt;
        });
    EXPECT_EQ(got.http, c.want.http) << c.what;
    EXPECT_EQ(got.https, c.want.https) << c.what;
    EXPECT_EQ(got.no_proxy, c.want.no_proxy) << c.what;
  }

  const ProxySettings both{.http = "h", .https = "s"};
  // The scheme of the URL alone decides here, as host and path are the same in both calls.
  EXPECT_EQ(both.For("https://storage.example.com/b/k"), "s");
  EXPECT_EQ(both.For("http://storage.example.com/b/k"), "h");
}

}  // namespace
}  // namespace net
