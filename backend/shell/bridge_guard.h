#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The HTTP bridge's checks of who is asking, so that only the page it printed the address of
// can call the program. Pure functions; safe from any thread.

// A refused request: the HTTP status and the text for {"error": ...}.
struct Refusal {
  int status;
  std::string_view message;
};

// Every request: the Host header must name our own loopback address and port (127.0.0.1,
// localhost or [::1]), so a foreign name that resolves to 127.0.0.1 (DNS rebinding) is turned
// away; an Origin header, where one is sent, must be one of those same origins over http.
std::optional<Refusal> CheckSender(std::string_view host, std::optional<std::string_view> origin,
                                   int port);

// Calls and the event stream: the X-Tarnwick-Token header must carry the run's secret (compared
// in constant time).
std::optional<Refusal> CheckToken(std::optional<std::string_view> token, std::string_view secret);

// Calls: the body must be declared as JSON ("application/json", parameters allowed).
std::optional<Refusal> CheckJsonBody(std::string_view content_type);

}  // namespace shell
