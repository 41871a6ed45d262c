#pragma once

#include <string_view>

namespace app {

// True for the URLs the program hands to the user's browser: absolute http and https URLs, and
// mailto links. Anything else (file:, javascript:, custom schemes that start other programs,
// text with control characters) is refused.
bool IsBrowserURL(std::string_view url);

}  // namespace app
