#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/http_bridge.h"
#include "shell/registry.h"

namespace support {

// The page's side of the HTTP bridge: starts a bridge for `registry` on a free loopback port and
// calls its operations as the page's script does (POST /call/<object>/<operation> with the run's
// secret). Call is thread-safe; the registry must outlive the caller.
class BridgeCaller {
 public:
  struct Answer {
    int status = 0;    // the HTTP status: 200, 400 for a bad call, 500 for a failure
    std::string text;  // the result's JSON, or the error's text
  };

  explicit BridgeCaller(const shell::Registry& registry);

  Answer Call(std::string_view object, std::string_view operation,
              const nlohmann::json& args) const;

 private:
  shell::HttpBridge bridge_;
  std::string secret_;
};

}  // namespace support
