#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace net {

// The host part of `url` when it is an absolute http/https URL libcurl can send ("[::1]" keeps
// its brackets). The error's text is the bare reason; callers say which URL it is about.
base::Result<std::string> HttpUrlHost(std::string_view url);

// True for the hosts that never go through a proxy: localhost, 127.0.0.0/8 and ::1.
bool IsLoopbackHost(std::string_view host);

}  // namespace net
