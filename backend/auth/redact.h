#pragma once

#include <string>
#include <string_view>

namespace auth {

// What a diagnostic line or an error text may show of an identity provider's answer: `body` with
// the value of every "device_code", "access_token", "id_token" and "refresh_token" member
// replaced by "[redacted]", at any depth. The text is scanned rather than parsed, so an answer
// that is cut off or not valid JSON is covered too; everything else is kept as it stands.
std::string RedactSecrets(std::string_view body);

}  // namespace auth
