#pragma once

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <iterator>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/text.h"
#include "base/time.h"

namespace base {

// Records are plain structs described once, by specialising Record<T>; that description drives
// both their JSON (json_record.h) and their message form (FormatRecord, Go's %+v):
//
//   template <>
//   struct base::Record<api::HealthStatus> {
//     static constexpr std::string_view kName = "HealthStatus";
//     static constexpr auto kFields = std::make_tuple(
//         base::Field("Status", "status", &api::HealthStatus::Status),
//         base::Field("Error", "error", &api::HealthStatus::Error, base::kOmitEmpty));
//   };
//
// Field values may be std::string, bool, any integer type, double, Time, std::optional<V>,
// std::vector<V>, std::map<std::string, V>, nlohmann::json (free-form JSON) or another record.
// Specialise Record<T> before the first use of T with these helpers.

enum FieldFlags : unsigned {
  kNoFlags = 0,
  kOmitEmpty = 1,  // JSON: leave the field out when it is empty (Go's ",omitempty")
};

template <class T, class M>
struct Field {
  std::string_view name;  // the field's name in messages ("Status")
  std::string_view key;   // its JSON key ("status"); empty: not in JSON
  M T::*member;
  unsigned flags = kNoFlags;

  constexpr Field(std::string_view n, std::string_view k, M T::*m, unsigned f = kNoFlags)
      : name(n), key(k), member(m), flags(f) {}
};

template <class T>
struct Record;

template <class T>
concept IsRecord = requires {
  Record<T>::kFields;
};

// Go's %+v of `value`: "{Status:ok Error:}" for a record, nested records alike; texts raw;
// numbers, bools and times as Go prints them; an absent optional "<nil>"; vectors "[a b]"; maps
// "map[k:v]" in key order; free-form JSON as Go prints the decoded value ("map[a:1]", "[1 2]").
// Any supported field type may be passed, not only records. Pure; safe from any thread.
template <class T>
std::string FormatRecord(const T& value);

namespace detail {

template <class T>
struct OptionalTraits : std::false_type {};
template <class V>
struct OptionalTraits<std::optional<V>> : std::true_type {};
template <class T>
struct VectorTraits : std::false_type {};
template <class V>
struct VectorTraits<std::vector<V>> : std::true_type {};
template <class T>
struct StringMapTraits : std::false_type {};
template <class V>
struct StringMapTraits<std::map<std::string, V>> : std::true_type {};

template <class T>
concept Optional = OptionalTraits<T>::value;
template <class T>
concept Vector = VectorTraits<T>::value;
template <class T>
concept StringMap = StringMapTraits<T>::value;
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;
template <class T>
inline constexpr bool kUnsupported = false;

// Calls fn(field) for the fields of record T in declaration order until it returns false; says
// whether every call returned true.
template <class T, class Fn>
bool forEachField(Fn&& fn) {
  return std::apply([&](const auto&... field) { return (fn(field) && ...); }, Record<T>::kFields);
}

// Go's %v of a value decoded from JSON into an interface{}.
void appendFreeFormJson(std::string& out, const nlohmann::json& value);

template <class V>
void appendGoValue(std::string& out, const V& value) {
  if constexpr (std::same_as<V, std::string>) {
    out += value;
  } else if constexpr (std::same_as<V, bool>) {
    out += FormatBool(value);
  } else if constexpr (Integer<V>) {
    // Widened so that 8-bit integers print as numbers, not characters.
    using Wide = std::conditional_t<std::is_signed_v<V>, std::int64_t, std::uint64_t>;
    fmt::format_to(std::back_inserter(out), "{}", static_cast<Wide>(value));
  } else if constexpr (std::same_as<V, double>) {
    out += FormatFloat(value);
  } else if constexpr (std::same_as<V, Time>) {
    out += value.String();
  } else if constexpr (std::same_as<V, nlohmann::json>) {
    appendFreeFormJson(out, value);
  } else if constexpr (Optional<V>) {
    if (value) {
      appendGoValue(out, *value);
    } else {
      out += "<nil>";
    }
  } else if constexpr (Vector<V>) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0)
        out += ' ';
      appendGoValue(out, value[i]);
    }
    out += ']';
  } else if constexpr (StringMap<V>) {
    out += "map[";
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin())
        out += ' ';
      out += it->first;
      out += ':';
      appendGoValue(out, it->second);
    }
    out += ']';
  } else if constexpr (IsRecord<V>) {
    out += '{';
    bool first = true;
    forEachField<V>([&](const auto& field) {
      if (!first)
        out += ' ';
      first = false;
      out += field.name;
      out += ':';
      appendGoValue(out, value.*(field.member));
      return true;
    });
    out += '}';
  } else {
    static_assert(kUnsupported<V>, "no message form for this type");
  }
}

}  // namespace detail

template <class T>
std::string FormatRecord(const T& value) {
  std::string out;
  detail::appendGoValue(out, value);
  return out;
}

}  // namespace base
