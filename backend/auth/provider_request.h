#pragma once

#include <string>
#include <string_view>

#include "net/http_client.h"

namespace auth {

// The POST of an url-encoded `form` to "https://" + `domain` + `path` at the identity provider,
// with a connect time-out and a low-speed limit, so that a provider that goes silent fails the
// request (a poll then tries again) instead of holding the sign-in for good.
net::HttpRequest FormRequest(std::string_view domain, std::string_view path, std::string form);

}  // namespace auth
