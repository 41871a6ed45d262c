/*
 * Chooses proxies from environment variables, once per process, and tells which one applies to a
 * URL.
 */
#include "net/proxy_settings.h"

#include "base/env.h"

namespace net {
namespace {

using Lookup = std::function<std::optional<std::string>(const std::string&)>;

// Order in `names` is precedence, and an empty value does not end the search: with "https_proxy"
// empty and "HTTPS_PROXY" set, the latter wins.
std::string firstSet(const Lookup& lookup, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = lookup(name); value && !value->empty())
      return *value;
  }
  return "";
}

}  // namespace

const std::string& ProxySettings::For(std::string_view url) const {
  return url.starts_with("https:") ? https : http;
}

ProxySettings ProxySettings::Read(const Lookup& lookup) {
  return {.http = firstSet(lookup, {"http_proxy", "all_proxy", "ALL_PROXY"}),
          .https = firstSet(lookup, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}),
          .no_proxy = firstSet(lookup, {"no_proxy", "NO_PROXY"})};
}

const ProxySettings& EnvironmentProxies() {
  // Initialising a local static is thread-safe, so concurrent first callers share one read.
  static const ProxySettings settings = ProxySettings::Read(base::GetEnv);
  return settings;
}

}  // namespace net
