#pragma once

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_record.h"
#include "shell/registry.h"

namespace shell {

// Typed adapters that bind member functions of an application object to a Registry, so that
//
//   shell::Binder(registry, "ProjectAPI", projects)
//       .Bind("GetOrganization", &api::projects::ProjectAPI::GetOrganization);
//
// makes ProjectAPI.GetOrganization callable with a JSON array of one text.
//
// Arguments must match the parameters in number and JSON type: texts (std::string,
// std::string_view), integers (range-checked), booleans, numbers (double), lists of texts, texts
// that may be null (std::optional<std::string>), records (objects decoded by base::FromJson) and
// records that may be null (std::optional of a record).
// Results become JSON: void and base::Status give null; base::Result<T> gives T or rejects with
// the error's text; std::pair<T, std::optional<base::Error>> (a value with a possible error)
// rejects when the error is set; a type with its own ToJson() uses it; everything else goes
// through base::ToJson (records with their JSON keys, lists as arrays, absent optionals as null).
//
// The bound object must outlive the registry; its operations run on the shell's threads.
namespace detail {

// "a text", "a number", ...: how a JSON value is named in argument errors.
std::string describeJson(const nlohmann::json& value);
base::Error argumentError(std::string_view operation, std::size_t index, std::string_view wanted,
                          const nlohmann::json& got);

template <class T>
struct IsStatus : std::false_type {};
template <>
struct IsStatus<base::Status> : std::true_type {};
template <class T>
struct IsResult : std::false_type {};
template <class V>
struct IsResult<base::Result<V>> : std::bool_constant<!std::is_void_v<V>> {};
template <class T>
struct IsValueWithError : std::false_type {};
template <class V>
struct IsValueWithError<std::pair<V, std::optional<base::Error>>> : std::true_type {};

template <class T>
struct IsOptionalRecord : std::false_type {};
template <class V>
requires base::IsRecord<V>
struct IsOptionalRecord<std::optional<V>> : std::true_type {
};

// What an argument of parameter type P is decoded into and kept as during the call.
template <class P>
using ArgStorage = std::conditional_t<std::same_as<std::remove_cvref_t<P>, std::string_view>,
                                      std::string, std::remove_cvref_t<P>>;

template <class V>
base::Status decodeArg(const nlohmann::json& j, V& out, std::string_view operation,
                       std::size_t index) {
  if constexpr (std::same_as<V, std::string>) {
    if (!j.is_string())
      return base::Fail(argumentError(operation, index, "a text", j));
    out = j.get<std::string>();
  } else if constexpr (std::same_as<V, bool>) {
    if (!j.is_boolean())
      return base::Fail(argumentError(operation, index, "a boolean", j));
    out = j.get<bool>();
  } else if constexpr (base::detail::Integer<V>) {
    const bool fits = (j.is_number_unsigned() && std::in_range<V>(j.get<std::uint64_t>())) ||
                      (j.is_number_integer() && !j.is_number_unsigned() &&
                       std::in_range<V>(j.get<std::int64_t>()));
    if (!fits) {
      const std::string wanted = fmt::format(
          "an integer from {} to {}", static_cast<std::int64_t>(std::numeric_limits<V>::min()),
          std::numeric_limits<V>::max());
      return base::Fail(argumentError(operation, index, wanted, j));
    }
    out = j.is_number_unsigned() ? static_cast<V>(j.get<std::uint64_t>())
                                 : static_cast<V>(j.get<std::int64_t>());
  } else if constexpr (std::same_as<V, double>) {
    if (!j.is_number())
      return base::Fail(argumentError(operation, index, "a number", j));
    out = j.get<double>();
  } else if constexpr (std::same_as<V, std::optional<std::string>>) {
    if (!j.is_null() && !j.is_string())
      return base::Fail(argumentError(operation, index, "a text or null", j));
    out = j.is_null() ? std::nullopt : std::optional(j.get<std::string>());
  } else if constexpr (std::same_as<V, std::vector<std::string>>) {
    bool texts = j.is_array();
    for (std::size_t i = 0; texts && i < j.size(); ++i)
      texts = j[i].is_string();
    if (!texts)
      return base::Fail(argumentError(operation, index, "a list of texts", j));
    out = j.get<std::vector<std::string>>();
  } else if constexpr (base::IsRecord<V>) {
    if (!j.is_object())
      return base::Fail(argumentError(operation, index, "an object", j));
    if (auto decoded = base::FromJson(j, out); !decoded) {
      return base::Fail(
          base::Wrap(fmt::format("{}: argument {}", operation, index + 1), decoded.error()));
    }
  } else if constexpr (IsOptionalRecord<V>::value) {
    if (j.is_null()) {
      out.reset();
      return {};
    }
    if (!j.is_object())
      return base::Fail(argumentError(operation, index, "an object or null", j));
    return decodeArg(j, out.emplace(), operation, index);
  } else {
    static_assert(base::detail::kUnsupported<V>, "no argument form for this parameter type");
  }
  return {};
}

template <class V>
nlohmann::ordered_json valueJson(const V& value) {
  if constexpr (requires { value.ToJson(); }) {
    return nlohmann::ordered_json(value.ToJson());
  } else {
    return base::ToJson(value);
  }
}

inline std::unexpected<CallError> failed(base::Error error) {
  return std::unexpected(CallError{false, std::move(error)});
}

template <class R>
CallResult resultJson(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsStatus<T>::value) {
    if (!result)
      return failed(result.error());
    return nlohmann::ordered_json();
  } else if constexpr (IsResult<T>::value) {
    if (!result)
      return failed(result.error());
    return valueJson(*result);
  } else if constexpr (IsValueWithError<T>::value) {
    if (result.second)
      return failed(*result.second);
    return valueJson(result.first);
  } else {
    return valueJson(result);
  }
}

// An Operation that checks and decodes the arguments for parameters P..., then calls `invoke`
// with them and converts what it returns.
template <class R, class... P, class Invoke>
Operation makeOperation(std::string name, Invoke invoke) {
  return [name = std::move(name),
          invoke = std::move(invoke)](const nlohmann::json& args) -> CallResult {
    constexpr std::size_t kCount = sizeof...(P);
    if (args.size() != kCount) {
      return std::unexpected(
          CallError{true, base::Error(fmt::format("{} takes {} argument{}, not {}", name, kCount,
                                                  kCount == 1 ? "" : "s", args.size()))});
    }
    std::tuple<ArgStorage<P>...> values;
    base::Status decoded;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((decoded = decodeArg(args[I], std::get<I>(values), name, I), decoded.has_value()) &&
             ...);
    }
    (std::index_sequence_for<P...>{});
    if (!decoded)
      return std::unexpected(CallError{true, decoded.error()});
    if constexpr (std::is_void_v<R>) {
      std::apply(invoke, values);
      return nlohmann::ordered_json();
    } else {
      return resultJson(std::apply(invoke, values));
    }
  };
}

}  // namespace detail

// Binds the member functions of one object `target` under the object name `object`.
template <class C>
class Binder {
 public:
  Binder(Registry& registry, std::string object, C& target)
      : registry_(registry), object_(std::move(object)), target_(target) {}

  template <class R, class... P>
  Binder& Bind(std::string_view operation, R (C::*method)(P...) const) {
    return add<R, P...>(operation, [&target = target_, method](auto&... args) -> R {
      return (target.*method)(args...);
    });
  }

  template <class R, class... P>
  Binder& Bind(std::string_view operation, R (C::*method)(P...)) {
    return add<R, P...>(operation, [&target = target_, method](auto&... args) -> R {
      return (target.*method)(args...);
    });
  }

 private:
  template <class R, class... P, class Invoke>
  Binder& add(std::string_view operation, Invoke invoke) {
    registry_.Add(object_, operation,
                  detail::makeOperation<R, P...>(fmt::format("{}.{}", object_, operation),
                                                 std::move(invoke)));
    return *this;
  }

  Registry& registry_;
  std::string object_;
  C& target_;
};

}  // namespace shell
