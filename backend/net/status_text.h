#pragma once

#include <string_view>

namespace net {

// The standard reason phrase of an HTTP status ("Not Found" for 404); empty when unknown. Used
// when a server sends none, as HTTP/2 never does.
std::string_view StandardReasonPhrase(int status);

}  // namespace net
