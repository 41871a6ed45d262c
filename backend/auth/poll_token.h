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
// How much longer the pause grows each time the provider answers "slow_down".
inline constexpr std::chrono::seconds kSlowDownStep{5};
// The longest pause after a request that reached no provider (transport failure or 5xx).
inline constexpr std::chrono::seconds kMaxPollBackoff{60};

struct PollOptions {
  std::chrono::milliseconds interval = kPollInterval;
  std::chrono::milliseconds slow_down_step = kSlowDownStep;
  std::chrono::milliseconds max_backoff = kMaxPollBackoff;
  // Ends the pause and a request early (the application ending). The poll's own token is looked
  // at only before each request, so its deadline never cuts a pause or a request short.
  base::Context stop;
};

// Polls the token endpoint of the provider of `identity` for `device_code` until the user has
// approved (the ID token is returned), or the provider refuses ("access_denied", "expired_token"
// or any other error but the two below), or `ctx` has ended before a request (its error is
// returned; its deadline is the device code's life).
//
// "authorization_pending" waits the interval; "slow_down" lengthens the interval by
// `slow_down_step` and goes on. A request that reached no provider (a transport failure, a status
// of 500 or more whatever its body) is retried after a back-off (poll_pacer.h); an answer of
// another status that is not a JSON object ends the poll with the decoding failure. The pauses
// and requests end early when `options.stop` does, with its error. Writes diagnostic lines; none
// of them carries the device code or a token.
base::Result<std::string> PollToken(const base::Context& ctx, std::string_view device_code,
                                    const Identity& identity, const net::HttpClient& http,
                                    const PollOptions& options = {});

// The same with CurrentIdentity() and the process's default HTTP client.
base::Result<std::string> PollToken(const base::Context& ctx, std::string_view device_code,
                                    const PollOptions& options = {});

}  // namespace auth
