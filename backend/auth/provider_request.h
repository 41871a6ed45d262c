#pragma once

#include <string>
#include <string_view>

#include "net/http_client.h"

namespace auth {

// The POST of an url-encoded `form` to "https://" + `domain` + `path` at the identity provider.
net::HttpRequest FormRequest(std::string_view domain, std::string_view path, std::string form);

}  // namespace auth
