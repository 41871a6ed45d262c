#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "auth/identity.h"
#include "base/context.h"
#include "base/error.h"
#include "net/http_client.h"

namespace auth {

// The pause between two token requests while the user has not approved yet.
inline constexpr std::chrono::seconds kPollInterval{5};

struct PollOptions {
  std::chrono::milliseconds interval = kPollInterval;
  // Ends the pause and a request early (the application ending). The poll's own token is looked
  // at only before each request, so its deadline never cuts a pause or a request short.
  base::Context stop;
};

// Polls the token endpoint of the provider of `identity` for `device_code` until the user has
// approved (the ID token is returned), or the provider answers anything but
// "authorization_pending", or `ctx` has ended before a request (its error is returned).
// Transport and decoding failures end the poll unchanged; nothing is retried. Writes diagnostic
// lines; none of them carries the device code or a token.
base::Result<std::string> PollToken(const base::Context& ctx, std::string_view device_code,
                                    const Identity& identity, const net::HttpClient& http,
                                    const PollOptions& options = {});

// The same with CurrentIdentity() and the process's default HTTP client.
base::Result<std::string> PollToken(const base::Context& ctx, std::string_view device_code,
                                    const PollOptions& options = {});

}  // namespace auth
