/*
 * Holds the untemplated half of the binding layer: the wording of argument errors, the identifier
 * rules and the argument descriptions. The templates in the header call describeArg while an
 * operation is being bound, and checkId and argumentError later, on each call that decodes
 * arguments. Both error paths meet in refused, so they share one sentence form.
 */
#include "shell/binding.h"

#include <cstdlib>

#include "base/log.h"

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
      // The first element that is not a text names the whole list, recursively: ["a", [1]] gives
      // "a list holding a list holding the number 1". An empty list counts as a list of texts.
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

namespace {

// `index` counts from 0 and the message from 1, so index 0 reads "argument 1".
base::Error refused(std::string_view operation, std::size_t index, const Arg& arg,
                    std::string_view wanted, std::string_view got) {
  return base::Error(fmt::format("{}: argument {} ({}) must be {}, not {}", operation, index + 1,
                                 arg.name, wanted, got));
}

}  // namespace

base::Error argumentError(std::string_view operation, std::size_t index, const Arg& arg,
                          std::string_view wanted, const nlohmann::json& got) {
  return refused(operation, index, arg, wanted, describeJson(got));
}

base::Status checkId(std::string_view operation, std::size_t index, const Arg& arg,
                     std::string_view value) {
  if (arg.rule == Arg::Rule::kPlain)
    return {};
  if (value.empty() && arg.rule == Arg::Rule::kId)
    return base::Fail(refused(operation, index, arg, "an identifier", "an empty text"));
  // Reached under both identifier rules: kIdOrEmpty lets an empty text through but still refuses
  // dot segments.
  if (value == "." || value == "..") {
    const char* wanted = arg.rule == Arg::Rule::kId ? "an identifier" : "an identifier or empty";
    return base::Fail(refused(operation, index, arg, wanted, nlohmann::json(value).dump()));
  }
  return {};
}

nlohmann::ordered_json describeArg(std::string_view operation, const Arg& arg, std::string kind,
                                   std::optional<std::int64_t> least,
                                   std::optional<std::uint64_t> greatest) {
  const bool text = kind == "text" || kind == "text|null";
  // kIdOrEmpty excludes "text|null", while kId takes both text kinds. A minimum needs `least`,
  // which only integer arguments pass, so NonNegative on a text fails here.
  const bool fits = (arg.rule == Arg::Rule::kPlain || (arg.rule == Arg::Rule::kId && text) ||
                     (arg.rule == Arg::Rule::kIdOrEmpty && kind == "text")) &&
                    (!arg.min || least);
  if (!fits) {
    base::Log("{}: argument {} is bound with a rule its kind {} cannot take", operation, arg.name,
              kind);
    std::abort();
  }
  // The check above guarantees that `kind` starts with the four letters "text", so "text|null"
  // becomes "id|null". Without it, this would overwrite part of another kind's name.
  if (arg.rule == Arg::Rule::kId)
    kind.replace(0, 4, "id");
  else if (arg.rule == Arg::Rule::kIdOrEmpty)
    kind = "id|empty";
  nlohmann::ordered_json described = {{"name", arg.name}, {"kind", std::move(kind)}};
  if (least)
    described["min"] = *least;
  if (greatest)
    described["max"] = *greatest;
  return described;
}

}  // namespace shell::detail
