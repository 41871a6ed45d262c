#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace api {

// A JSON object whose keys are texts and whose values are any JSON values ("meta", batch
// updates, failures of a batch).
using KeyedTable = std::map<std::string, nlohmann::json>;

}  // namespace api
