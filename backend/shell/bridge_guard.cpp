/*
 * Judges a request by header values passed in as views: each check returns a Refusal to send back,
 * or nullopt when it has no objection. Host and Origin go through the same host-and-port
 * comparison, so both accept the same names.
 */
#include "shell/bridge_guard.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace shell {
namespace {

// The IPv6 entry keeps its brackets because a Host header writes them, and only the port is cut
// off before comparing.
constexpr std::array<std::string_view, 3> kHosts = {"127.0.0.1", "localhost", "[::1]"};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool isOwnHost(std::string_view host, int port) {
  const std::string suffix = fmt::format(":{}", port);
  // The colon is part of the suffix: for port 80, "localhost:8080" ends in "80" but not in ":80",
  // so it is refused, as is a host without a port.
  if (!host.ends_with(suffix))
    return false;
  host.remove_suffix(suffix.size());
  return std::ranges::any_of(kHosts,
                             [&](std::string_view own) { return equalsIgnoringCase(host, own); });
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<Refusal> CheckSender(std::string_view host, std::optional<std::string_view> origin,
                                   int port) {
  if (!isOwnHost(host, port))
    return Refusal{403, "this address is not served here"};
  if (origin) {
    std::string_view rest = *origin;
    constexpr std::string_view kScheme = "http://";
    if (!equalsIgnoringCase(rest.substr(0, kScheme.size()), kScheme) ||
        !isOwnHost(rest.substr(std::min(kScheme.size(), rest.size())), port)) {
      return Refusal{403, "calls from other sites are not allowed"};
    }
  }
  return std::nullopt;
}

std::optional<Refusal> CheckToken(std::optional<std::string_view> token, std::string_view secret) {
  // Sizes are compared first because CRYPTO_memcmp reads secret.size() bytes from both sides. An
  // empty secret refuses every token instead of matching an empty one.
  if (!token || token->size() != secret.size() || secret.empty() ||
      CRYPTO_memcmp(token->data(), secret.data(), secret.size()) != 0) {
    return Refusal{401, "missing or wrong X-Tarnwick-Token"};
  }
  return std::nullopt;
}

std::optional<Refusal> CheckJsonBody(std::string_view content_type) {
  // Without a ';' find gives npos and substr keeps the whole text.
  if (!equalsIgnoringCase(trim(content_type.substr(0, content_type.find(';'))), "application/json"))
    return Refusal{415, "calls must be sent as application/json"};
  return std::nullopt;
}

}  // namespace shell
