#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// The proxies the environment names, read the way libcurl reads them: "<scheme>_proxy" (for
// https also "HTTPS_PROXY"; the upper-case "HTTP_PROXY" is ignored, as libcurl does, since a CGI
// program gets it from a request header), then "all_proxy"/"ALL_PROXY"; hosts to reach directly
// from "no_proxy"/"NO_PROXY". An empty value counts as unset.
struct ProxySettings {
  std::string http = {};      // for http:// URLs; "" for none
  std::string https = {};     // for https:// URLs; "" for none
  std::string no_proxy = {};  // libcurl's no-proxy list; "" for none

  // The proxy for `url`: https's for an https:// URL, http's otherwise.
  const std::string& For(std::string_view url) const;

  // From the variables `lookup` gives (nullopt for an unset one).
  static ProxySettings Read(
      const std::function<std::optional<std::string>(const std::string&)>& lookup);
};

// The process's proxy settings, read from the environment once, by the first caller (the first
// client is built at start-up), and kept. Every transfer is given them explicitly, so libcurl never
// reads the environment during a transfer. Thread-safe.
const ProxySettings& EnvironmentProxies();

}  // namespace net
