#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/record.h"

namespace base {

// JSON for records (record.h) and the other supported value types, following Go's encoding/json
// so that the service reads what we write and we read what it writes. One generic mechanism
// serves every record: nothing is written per type beyond its Record<T> description.
//
// Decoding (as Go's json.Unmarshal, except that keys match exactly):
// - keys a record does not name are ignored; missing keys leave fields as they are;
// - null resets an optional, a vector, a map or a free-form value to empty and leaves anything
//   else as it is, at the top level too (so a null list answer is an empty list);
// - a vector takes exactly the array's elements; a map keeps entries the object does not name;
// - a value of the wrong JSON type fails the whole decode, as do fractions, exponents, negatives
//   and out-of-range numbers for integers, and a text that is not RFC 3339 for a Time:
//   "json: cannot unmarshal string into Go struct field HealthStatus.status of type int64"
//   (the innermost record's name, then the JSON keys from the top), or Time's own parse error.
// On failure `out` may be partly filled.
//
// Encoding (as Go's json.Marshal): record fields in declaration order, fields without a key left
// out; kOmitEmpty leaves out "", 0, false, nullopt, empty vectors and maps and null free-form
// values, but never a record or a Time (the zero time is "0001-01-01T00:00:00Z"); without it
// nullopt is null and an empty vector []. Times are written with FormatRFC3339Nano, whole
// doubles without a fraction ("1", as Go), NaN and infinities as null (Go refuses them). Invalid
// UTF-8 in texts becomes U+FFFD.
//
// All functions are pure and safe to call from any thread.
template <class T>
Status DecodeJson(std::string_view text, T& out);
template <class T>
Status FromJson(const nlohmann::json& j, T& out);
template <class T>
nlohmann::ordered_json ToJson(const T& value);
// Compact text.
template <class T>
std::string EncodeJson(const T& value);

namespace detail {

// Where the decoder is, for error messages.
struct JsonPath {
  std::string_view record;             // the innermost record being filled; empty at the top
  std::vector<std::string_view> keys;  // JSON keys from the top
};

// "json: cannot unmarshal <kind of value> into Go ... of type <go_type>"; with `literal`, a
// number is described with its text, as Go does for numbers an integer cannot hold.
Error jsonTypeError(const nlohmann::json& value, std::string_view go_type, const JsonPath& path,
                    bool literal = false);
Error jsonTimeNotString();
Result<nlohmann::json> parseJson(std::string_view text);
std::string dumpJson(const nlohmann::ordered_json& j);
// A double as Go writes it where that differs from nlohmann: integral values without ".0".
nlohmann::ordered_json encodeDouble(double value);
std::string goIntegerName(bool is_signed, std::size_t bytes);

// The Go type a value of type V stands for, as Go names it in errors.
template <class V>
std::string goTypeName() {
  if constexpr (std::same_as<V, std::string>) {
    return "string";
  } else if constexpr (std::same_as<V, bool>) {
    return "bool";
  } else if constexpr (Integer<V>) {
    return goIntegerName(std::is_signed_v<V>, sizeof(V));
  } else if constexpr (std::same_as<V, double>) {
    return "float64";
  } else if constexpr (std::same_as<V, Time>) {
    return "time.Time";
  } else if constexpr (std::same_as<V, nlohmann::json>) {
    return "interface {}";
  } else if constexpr (Optional<V>) {
    return "*" + goTypeName<typename V::value_type>();
  } else if constexpr (Vector<V>) {
    return "[]" + goTypeName<typename V::value_type>();
  } else if constexpr (StringMap<V>) {
    return "map[string]" + goTypeName<typename V::mapped_type>();
  } else {
    return std::string(Record<V>::kName);
  }
}

template <class V>
Status decodeValue(const nlohmann::json& j, V& out, JsonPath& path) {
  if (j.is_null()) {
    // Go sets what can be nil to nil and ignores null for everything else.
    if constexpr (Optional<V> || Vector<V> || StringMap<V> || std::same_as<V, nlohmann::json>) {
      out = V();
    }
    return {};
  }
  if constexpr (std::same_as<V, nlohmann::json>) {
    out = j;
  } else if constexpr (std::same_as<V, std::string>) {
    if (!j.is_string())
      return Fail(jsonTypeError(j, goTypeName<V>(), path));
    out = j.get_ref<const std::string&>();
  } else if constexpr (std::same_as<V, bool>) {
    if (!j.is_boolean())
      return Fail(jsonTypeError(j, goTypeName<V>(), path));
    out = j.get<bool>();
  } else if constexpr (Integer<V>) {
    if (!j.is_number())
      return Fail(jsonTypeError(j, goTypeName<V>(), path));
    // Only integer literals fit; nlohmann keeps them exact as int64 or uint64.
    if (j.is_number_unsigned() && std::in_range<V>(j.get<std::uint64_t>())) {
      out = static_cast<V>(j.get<std::uint64_t>());
    } else if (j.is_number_integer() && !j.is_number_unsigned() &&
               std::in_range<V>(j.get<std::int64_t>())) {
      out = static_cast<V>(j.get<std::int64_t>());
    } else {
      return Fail(jsonTypeError(j, goTypeName<V>(), path, true));
    }
  } else if constexpr (std::same_as<V, double>) {
    if (!j.is_number())
      return Fail(jsonTypeError(j, goTypeName<V>(), path));
    out = j.get<double>();
  } else if constexpr (std::same_as<V, Time>) {
    if (!j.is_string())
      return Fail(jsonTimeNotString());
    auto time = Time::ParseRFC3339(j.get_ref<const std::string&>());
    if (!time)
      return Fail(time.error());
    out = *time;
  } else if constexpr (Optional<V>) {
    if (!out)
      out.emplace();
    return decodeValue(j, *out, path);
  } else if constexpr (Vector<V>) {
    if (!j.is_array())
      return Fail(jsonTypeError(j, goTypeName<V>(), path));
    V elements;
    elements.reserve(j.size());
    for (const auto& item : j) {
      typename V::value_type element{};
      if (auto status = decodeValue(item, element, path); !status)
        return status;
      elements.push_back(std::move(element));
    }
    out = std::move(elements);
  } else if constexpr (StringMap<V>) {
    if (!j.is_object())
      return Fail(jsonTypeError(j, goTypeName<V>(), path));
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename V::mapped_type element{};
      if (auto status = decodeValue(it.value(), element, path); !status)
        return status;
      out.insert_or_assign(it.key(), std::move(element));
    }
  } else if constexpr (IsRecord<V>) {
    if (!j.is_object())
      return Fail(jsonTypeError(j, goTypeName<V>(), path));
    const std::string_view outer = path.record;
    Status status;
    forEachField<V>([&](const auto& field) {
      if (field.key.empty())
        return true;
      const auto it = j.find(field.key);
      if (it == j.end())
        return true;
      path.record = Record<V>::kName;
      path.keys.push_back(field.key);
      status = decodeValue(*it, out.*(field.member), path);
      path.keys.pop_back();
      path.record = outer;
      return status.has_value();
    });
    return status;
  } else {
    static_assert(kUnsupported<V>, "no JSON form for this type");
  }
  return {};
}

// Go's idea of an empty value for ",omitempty": never a record or a Time.
template <class V>
bool isEmptyValue(const V& value) {
  if constexpr (std::same_as<V, std::string> || Vector<V> || StringMap<V>) {
    return value.empty();
  } else if constexpr (std::same_as<V, bool>) {
    return !value;
  } else if constexpr (Integer<V> || std::same_as<V, double>) {
    return value == 0;
  } else if constexpr (Optional<V>) {
    return !value.has_value();
  } else if constexpr (std::same_as<V, nlohmann::json>) {
    return value.is_null();
  } else {
    return false;
  }
}

template <class V>
nlohmann::ordered_json encodeValue(const V& value) {
  if constexpr (std::same_as<V, std::string> || std::same_as<V, bool> || Integer<V> ||
                std::same_as<V, nlohmann::json>) {
    return nlohmann::ordered_json(value);
  } else if constexpr (std::same_as<V, double>) {
    return encodeDouble(value);
  } else if constexpr (std::same_as<V, Time>) {
    return value.FormatRFC3339Nano();
  } else if constexpr (Optional<V>) {
    return value ? encodeValue(*value) : nlohmann::ordered_json();
  } else if constexpr (Vector<V>) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& element : value)
      array.push_back(encodeValue<typename V::value_type>(element));
    return array;
  } else if constexpr (StringMap<V>) {
    // std::map iterates in byte order of the keys, the order Go writes map keys in.
    auto object = nlohmann::ordered_json::object();
    for (const auto& [key, element] : value)
      object[key] = encodeValue(element);
    return object;
  } else if constexpr (IsRecord<V>) {
    auto object = nlohmann::ordered_json::object();
    forEachField<V>([&](const auto& field) {
      const auto& member = value.*(field.member);
      if (!field.key.empty() && !((field.flags & kOmitEmpty) != 0 && isEmptyValue(member))) {
        object[std::string(field.key)] = encodeValue(member);
      }
      return true;
    });
    return object;
  } else {
    static_assert(kUnsupported<V>, "no JSON form for this type");
  }
}

}  // namespace detail

template <class T>
Status FromJson(const nlohmann::json& j, T& out) {
  detail::JsonPath path;
  return detail::decodeValue(j, out, path);
}

template <class T>
Status DecodeJson(std::string_view text, T& out) {
  auto j = detail::parseJson(text);
  if (!j)
    return Fail(j.error());
  return FromJson(*j, out);
}

template <class T>
nlohmann::ordered_json ToJson(const T& value) {
  return detail::encodeValue(value);
}

template <class T>
std::string EncodeJson(const T& value) {
  return detail::dumpJson(ToJson(value));
}

}  // namespace base
