/*
 * Repeats one token request until it yields an ID token, a refusal or an ended context. PollToken
 * sends and waits, readAnswer sorts each answer below status 500 into token, failure or "not yet",
 * and PollPacer keeps the pause between rounds. Two contexts play different parts: `ctx` limits
 * the poll as a whole, while `options.stop` interrupts requests and pauses.
 */
#include "auth/poll_token.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

#include "auth/form.h"
#include "auth/poll_pacer.h"
#include "auth/provider_request.h"
#include "auth/redact.h"
#include "base/json_record.h"
#include "base/log.h"
#include "base/text.h"
#include "net/default_client.h"

namespace auth {
namespace {

constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

// What one token answer means: the ID token, the end of the poll, or (neither set) that the user
// has not approved yet, at the pace asked for.
struct Answer {
  std::optional<std::string> id_token;
  std::optional<base::Error> failure;
  bool slow_down = false;
};

Answer readAnswer(const net::HttpResponse& response) {
  // The status code is not consulted: the members of the answer decide.
  std::map<std::string, nlohmann::json> members;
  if (auto decoded = base::DecodeJson(response.body, members); !decoded)
    return {std::nullopt, decoded.error()};

  // An "error" member takes precedence: an answer holding both it and an id_token is not a
  // success.
  const auto error = members.find("error");
  if (error == members.end()) {
    const auto id_token = members.find("id_token");
    if (id_token != members.end() && id_token->second.is_string())
      return {id_token->second.get<std::string>(), std::nullopt};
    return {std::nullopt,
            base::Error(fmt::format("no id_token in response: {}", RedactSecrets(response.body)))};
  }
  // Compares JSON values, so an "error" that isn't a string matches neither case and ends the poll
  // as a failure.
  if (error->second == "authorization_pending")
    return {};
  if (error->second == "slow_down")
    return {std::nullopt, std::nullopt, true};

  std::string description;
  if (const auto it = members.find("error_description");
      it != members.end() && it->second.is_string()) {
    description = it->second.get<std::string>();
  }
  return {std::nullopt, base::Error(fmt::format("auth0 token error: {} - {}",
                                                base::FormatRecord(error->second), description))};
}

}  // namespace

base::Result<std::string> PollToken(const base::Context& ctx, std::string_view device_code,
                                    const Identity& identity, const net::HttpClient& http,
                                    const PollOptions& options) {
  // Built once and sent unchanged in each round; only the pause varies.
  const net::HttpRequest request = FormRequest(identity.Domain, "/oauth/token",
                                               EncodeForm({{"grant_type", kDeviceGrant},
                                                           {"device_code", device_code},
                                                           {"client_id", identity.ClientID}}));
  base::Log("Polling token for device code:");
  base::Log("Domain: {}", identity.Domain);
  base::Log("Client ID: {}", identity.ClientID);
  // Encodes the form again without device_code, so that the code stays out of the log.
  base::Log("Data: {}",
            EncodeForm({{"grant_type", kDeviceGrant}, {"client_id", identity.ClientID}}));

  PollPacer pacer(options.interval, options.slow_down_step, options.max_backoff);
  for (;;) {
    // Tested first, so a context that has already ended sends nothing. A deadline that passes
    // during a 60 s back-off is noticed only after that pause.
    if (auto err = ctx.Err())
      return base::Fail(*err);

    std::chrono::milliseconds pause{};
    auto response = http.Do(options.stop, request);
    // Comes before the retry branch, so that the application's ending isn't logged and paced as a
    // provider failure.
    if (!response && options.stop.Done())
      return base::Fail(response.error());
    if (response)
      base::Log("Auth0 token response: {}", RedactSecrets(response->body));
    if (!response || response->status >= 500) {
      // No provider answered: a dropped connection or a gateway's error page says nothing about
      // the sign-in, which goes on until the device code expires.
      pause = pacer.AfterFailure();
      base::Log("Token request failed, retrying in {}: {}", base::FormatDuration(pause),
                response ? response->status_text : response.error().message());
    } else {
      Answer answer = readAnswer(*response);
      if (answer.id_token)
        return std::move(*answer.id_token);
      if (answer.failure)
        return base::Fail(std::move(*answer.failure));
      if (answer.slow_down) {
        // The longer interval lasts: with the defaults, one "slow_down" gives 10 s, and later
        // pending answers also wait 10 s.
        pause = pacer.AfterSlowDown();
        base::Log("Auth0 asked to slow down, polling every {}", base::FormatDuration(pause));
      } else {
        pause = pacer.AfterPending();
      }
    }

    // Sleeps on `stop` rather than `ctx`, so only the application's ending cuts the pause short.
    if (auto paused = options.stop.Sleep(pause); !paused)
      return base::Fail(paused.error());
  }
}

base::Result<std::string> PollToken(const base::Context& ctx, std::string_view device_code,
                                    const PollOptions& options) {
  return PollToken(ctx, device_code, CurrentIdentity(), net::DefaultClient(), options);
}

}  // namespace auth
