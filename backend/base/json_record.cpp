#include "base/json_record.h"

#include <fmt/format.h>

#include <cmath>

#include "base/text.h"

namespace base::detail {
namespace {

// How Go names the JSON value in a type error.
std::string jsonKind(const nlohmann::json& value, bool literal) {
  if (value.is_number())
    return literal ? "number " + value.dump() : "number";
  if (value.is_string())
    return "string";
  if (value.is_boolean())
    return "bool";
  if (value.is_array())
    return "array";
  return "object";
}

// Go's quoteChar: 'x', '\'' and '"'.
std::string quoteChar(char c) {
  if (c == '\'')
    return R"('\'')";
  if (c == '"')
    return R"('"')";
  const std::string quoted = Quote(std::string_view(&c, 1));
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

}  // namespace

Error jsonTypeError(const nlohmann::json& value, std::string_view go_type, const JsonPath& path,
                    bool literal) {
  if (path.keys.empty()) {
    return Error(fmt::format("json: cannot unmarshal {} into Go value of type {}",
                             jsonKind(value, literal), go_type));
  }
  return Error(fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}",
                           jsonKind(value, literal), path.record, fmt::join(path.keys, "."),
                           go_type));
}

Error jsonTimeNotString() {
  return Error("Time.UnmarshalJSON: input is not a JSON string");
}

Result<nlohmann::json> parseJson(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // e.byte counts the bytes read, the offending one included; past the end means the text
    // stopped short.
    if (e.byte == 0 || e.byte > text.size())
      return Fail("unexpected end of JSON input");
    return Fail(
        fmt::format("invalid character {} at offset {}", quoteChar(text[e.byte - 1]), e.byte - 1));
  } catch (const nlohmann::json::exception& e) {
    // Numbers too large for a double: drop the library's "[json.exception...] " prefix.
    const std::string_view what = e.what();
    const std::size_t end = what.find("] ");
    return Fail(std::string(end == std::string_view::npos ? what : what.substr(end + 2)));
  }
}

std::string dumpJson(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json encodeDouble(double value) {
  // Whole values up to 2^53 are written as integers; -0 stays a float so that its sign survives.
  constexpr double kExactLimit = 9007199254740992.0;
  const bool negative_zero = value == 0 && std::signbit(value);
  if (std::trunc(value) == value && std::abs(value) <= kExactLimit && !negative_zero) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

std::string goIntegerName(bool is_signed, std::size_t bytes) {
  const std::string_view prefix = is_signed ? "int" : "uint";
  if (bytes == sizeof(int))
    return std::string(prefix);
  return fmt::format("{}{}", prefix, bytes * 8);
}

}  // namespace base::detail
