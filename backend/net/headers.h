#pragma once

#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace net {

// Equality ignoring ASCII case, the way header names and host names compare.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The first header called `name`, or nullptr.
const Header* FindHeader(const std::vector<Header>& headers, std::string_view name);

}  // namespace net
