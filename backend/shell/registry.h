#pragma once

#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shell {

// Why a call gave no result. The error's text is what the page's promise is rejected with.
struct CallError {
  bool bad_call = false;  // the call itself was wrong: an unknown name or unfit arguments
  base::Error error;
};
using CallResult = std::expected<nlohmann::ordered_json, CallError>;

// One operation bound to the page: takes the call's arguments (a JSON array) and gives its
// result as JSON.
using Operation = std::function<CallResult(const nlohmann::json& args)>;

// The objects and operations the page may call, by name ("App", "DeviceLogin"). It is filled
// before the shell runs and only read afterwards, so Call and Describe may then run on any number
// of threads at once; no lock is held while an operation runs.
class Registry {
 public:
  // Adds object.operation with what the page is told of it (binding.h writes it: the arguments'
  // names and kinds, the result's kind, whether it needs a signed-in user). Registering a name
  // again replaces the earlier operation and its description.
  void Add(std::string_view object, std::string_view operation, Operation op,
           nlohmann::ordered_json description = nlohmann::ordered_json::object());

  // Runs object.operation with `args`. An unknown name, arguments that are not an array and any
  // failure of the operation come back as a CallError; this never throws.
  CallResult Call(std::string_view object, std::string_view operation,
                  const nlohmann::json& args) const;

  // {"App": {"DeviceLogin": <description>, ...}, "ProjectAPI": {...}}: objects in the order they
  // were first added, each with its operations in the order they were first added.
  const nlohmann::ordered_json& Describe() const { return description_; }

 private:
  std::map<std::string, Operation, std::less<>> operations_;  // by "Object.Operation"
  nlohmann::ordered_json description_ = nlohmann::ordered_json::object();
};

}  // namespace shell
