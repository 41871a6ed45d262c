/*
 * Judges a URL by its text alone: control bytes are refused first, then mailto links and whatever
 * net::CheckUrl accepts pass.
 */
#include "app/browser_url.h"

#include <algorithm>

#include "net/headers.h"
#include "net/http_client.h"

namespace app {

bool IsBrowserURL(std::string_view url) {
  const bool has_control = std::any_of(url.begin(), url.end(), [](char c) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed and count
    // as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (has_control)
    return false;
  constexpr std::string_view kMailto = "mailto:";
  if (url.size() > kMailto.size() && net::EqualsIgnoreCase(url.substr(0, kMailto.size()), kMailto))
    return true;
  // An absolute http or https URL with a host.
  return net::CheckUrl(url).has_value();
}

}  // namespace app
