/*
 * Turns each operation call into one HTTP POST against a bridge started in the constructor, and
 * folds the outcome into a status and a text. The secret that Call sends as a header is cut from
 * the bridge's URL once, at construction.
 */
#include "support/bridge_caller.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace support {

BridgeCaller::BridgeCaller(const shell::Registry& registry) : bridge_(registry, {}) {
  if (auto started = bridge_.Start(0); !started) {
    ADD_FAILURE() << "the bridge did not start: " << started.error().message();
    return;
  }
  const std::string url = bridge_.URL();
  // "#token=" is seven characters long, so a URL ending in "#token=ab" gives the secret "ab".
  secret_ = url.substr(url.find("#token=") + 7);
}

BridgeCaller::Answer BridgeCaller::Call(std::string_view object, std::string_view operation,
                                        const nlohmann::json& args) const {
  httplib::Client client("127.0.0.1", bridge_.port());
  client.set_read_timeout(60);
  const std::string path = "/call/" + std::string(object) + "/" + std::string(operation);
  const httplib::Result res =
      client.Post(path, {{"X-Tarnwick-Token", secret_}}, args.dump(), "application/json");
  if (!res)
    return {0, "no answer: " + httplib::to_string(res.error())};
  // With exceptions off, a body that is not JSON becomes a discarded value, which fails both
  // is_object checks and falls through to the raw body.
  const nlohmann::json body = nlohmann::json::parse(res->body, nullptr, false);
  if (res->status == 200 && body.is_object() && body.contains("result"))
    return {200, body["result"].dump()};
  if (body.is_object() && body.contains("error") && body["error"].is_string())
    return {res->status, body["error"].get<std::string>()};
  return {res->status, res->body};
}

}  // namespace support
