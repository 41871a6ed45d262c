#include "shell/binding.h"

namespace shell::detail {

std::string describeJson(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::string:
      return "a text";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::array:
      for (const auto& element : value) {
        if (!element.is_string())
          return "a list holding " + describeJson(element);
      }
      return "a list of texts";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "the number " + value.dump();
    default:
      return "an unsupported value";
  }
}

base::Error argumentError(std::string_view operation, std::size_t index, std::string_view wanted,
                          const nlohmann::json& got) {
  return base::Error(fmt::format("{}: argument {} must be {}, not {}", operation, index + 1, wanted,
                                 describeJson(got)));
}

}  // namespace shell::detail
