#include "base/record.h"

#include <nlohmann/json.hpp>

namespace base::detail {

void appendFreeFormJson(std::string& out, const nlohmann::json& value) {
  if (value.is_boolean()) {
    out += FormatBool(value.get<bool>());
  } else if (value.is_string()) {
    out += value.get_ref<const std::string&>();
  } else if (value.is_number()) {
    // Go decodes every JSON number into an interface{} as a float64.
    out += FormatFloat(value.get<double>());
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0)
        out += ' ';
      appendFreeFormJson(out, value[i]);
    }
    out += ']';
  } else if (value.is_object()) {
    // nlohmann::json keeps object keys sorted, as Go prints map keys.
    out += "map[";
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin())
        out += ' ';
      out += it.key();
      out += ':';
      appendFreeFormJson(out, it.value());
    }
    out += ']';
  } else {
    // null; binary values never come from JSON text.
    out += "<nil>";
  }
}

}  // namespace base::detail
