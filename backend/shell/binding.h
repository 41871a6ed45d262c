#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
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
//       .Bind("GetOrganization", &api::projects::ProjectAPI::GetOrganization,
//             {shell::Id("organizationID")});
//
// makes ProjectAPI.GetOrganization callable with a JSON array of one identifier.
//
// Every argument is named (Arg), and the names are checked against the parameters' count when the
// program is compiled. Arguments must match the parameters in number and JSON type: texts
// (std::string, std::string_view), integers (range-checked, with an optional least value),
// booleans, numbers (double), lists of texts, texts that may be null (std::optional<std::string>),
// records (objects decoded by base::FromJson) and records that may be null (std::optional of a
// record). An identifier (Id) is a text that is not empty, "." or "..", since any of those would
// change the service path the request lands on.
// Results become JSON: void and base::Status give null; base::Result<T> gives T or rejects with
// the error's text; std::pair<T, std::optional<base::Error>> (a value with a possible error)
// rejects when the error is set; a type with its own ToJson() uses it; everything else goes
// through base::ToJson (records with their JSON keys, lists as arrays, absent optionals as null).
//
// A call checks its arguments before anything else; a binder's guard (Guard) runs next, and its
// failure is the call's answer. The registry is told each operation's description:
//
//   {"args": [{"name": "organizationID", "kind": "id"}, {"name": "size", "kind": "integer",
//              "min": 0, "max": 18446744073709551615}],
//    "result": "Organization", "guarded": true}
//
// Kinds: "text", "id", "id|empty", "text|null", "id|null", "integer", "number", "boolean",
// "text[]", a record's name ("S3Credentials", "S3Credentials|null", "Project[]") and, for
// results, "none".
//
// The bound object must outlive the registry; its operations run on the shell's threads.

// How one argument is named and checked beyond what its parameter type says.
struct Arg {
  enum class Rule { kPlain, kId, kIdOrEmpty };

  Arg(const char* argument_name) : name(argument_name) {}  // NOLINT: a plain name reads best
  Arg(std::string_view argument_name, Rule argument_rule, std::optional<std::int64_t> least)
      : name(argument_name), rule(argument_rule), min(least) {}

  std::string_view name;
  Rule rule = Rule::kPlain;
  std::optional<std::int64_t> min;  // integers: the least value, when above the type's own
};

// A text that names a record: not empty, "." or "..". On a text that may be null, null passes.
inline Arg Id(std::string_view name) {
  return {name, Arg::Rule::kId, std::nullopt};
}
// An identifier that may also be empty, where empty means "none".
inline Arg IdOrEmpty(std::string_view name) {
  return {name, Arg::Rule::kIdOrEmpty, std::nullopt};
}
// An integer that is 0 or more.
inline Arg NonNegative(std::string_view name) {
  return {name, Arg::Rule::kPlain, 0};
}

// Runs before a guarded operation; a failure is the call's answer ("not logged in").
using Guard = std::function<base::Status()>;

namespace detail {

// "a text", "a number", ...: how a JSON value is named in argument errors.
std::string describeJson(const nlohmann::json& value);
base::Error argumentError(std::string_view operation, std::size_t index, const Arg& arg,
                          std::string_view wanted, const nlohmann::json& got);
// The identifier rules of `arg` applied to a decoded text.
base::Status checkId(std::string_view operation, std::size_t index, const Arg& arg,
                     std::string_view value);
// An argument's description; stops the program when `arg` asks for a rule its kind cannot take,
// which is a mistake in the bindings that every start would make.
// Integers also give their least and greatest value.
nlohmann::ordered_json describeArg(std::string_view operation, const Arg& arg, std::string kind,
                                   std::optional<std::int64_t> least = std::nullopt,
                                   std::optional<std::uint64_t> greatest = std::nullopt);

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

// The kind of a value of type V, as the description names it.
template <class V>
std::string valueKind() {
  if constexpr (std::same_as<V, std::string> || std::same_as<V, std::string_view>) {
    return "text";
  } else if constexpr (std::same_as<V, bool>) {
    return "boolean";
  } else if constexpr (base::detail::Integer<V>) {
    return "integer";
  } else if constexpr (std::same_as<V, double>) {
    return "number";
  } else if constexpr (base::detail::OptionalTraits<V>::value) {
    return valueKind<typename V::value_type>() + "|null";
  } else if constexpr (base::detail::VectorTraits<V>::value) {
    return valueKind<typename V::value_type>() + "[]";
  } else if constexpr (base::IsRecord<V>) {
    return std::string(base::Record<V>::kName);
  } else {
    static_assert(
        requires { V::kName; }, "a bound result type needs a record's name or kName");
    return std::string(V::kName);
  }
}

template <class R>
std::string resultKind() {
  if constexpr (std::is_void_v<R> || IsStatus<R>::value) {
    return "none";
  } else if constexpr (IsResult<R>::value) {
    return valueKind<typename R::value_type>();
  } else if constexpr (IsValueWithError<R>::value) {
    return valueKind<typename R::first_type>();
  } else {
    return valueKind<R>();
  }
}

// The least value an integer argument of type V takes: the type's own, raised by `arg`.
template <class V>
std::int64_t integerLeast(const Arg& arg) {
  const std::int64_t type_min =
      std::is_signed_v<V> ? static_cast<std::int64_t>(std::numeric_limits<V>::min()) : 0;
  return std::max(type_min, arg.min.value_or(type_min));
}

template <class V>
nlohmann::ordered_json describeArgOf(std::string_view operation, const Arg& arg) {
  if constexpr (base::detail::Integer<V>) {
    return describeArg(operation, arg, "integer", integerLeast<V>(arg),
                       static_cast<std::uint64_t>(std::numeric_limits<V>::max()));
  } else {
    return describeArg(operation, arg, valueKind<V>());
  }
}

template <class V>
base::Status decodeArg(const nlohmann::json& j, V& out, std::string_view operation,
                       std::size_t index, const Arg& arg) {
  if constexpr (std::same_as<V, std::string>) {
    if (!j.is_string())
      return base::Fail(argumentError(operation, index, arg, "a text", j));
    out = j.get<std::string>();
    return checkId(operation, index, arg, out);
  } else if constexpr (std::same_as<V, bool>) {
    if (!j.is_boolean())
      return base::Fail(argumentError(operation, index, arg, "a boolean", j));
    out = j.get<bool>();
  } else if constexpr (base::detail::Integer<V>) {
    const std::int64_t least = integerLeast<V>(arg);
    bool fits = false;
    if (j.is_number_unsigned()) {
      const std::uint64_t u = j.get<std::uint64_t>();
      fits = std::in_range<V>(u) && (least <= 0 || u >= static_cast<std::uint64_t>(least));
    } else if (j.is_number_integer()) {
      const std::int64_t i = j.get<std::int64_t>();
      fits = std::in_range<V>(i) && i >= least;
    }
    if (!fits) {
      const std::string wanted =
          fmt::format("an integer from {} to {}", least, std::numeric_limits<V>::max());
      return base::Fail(argumentError(operation, index, arg, wanted, j));
    }
    out = j.is_number_unsigned() ? static_cast<V>(j.get<std::uint64_t>())
                                 : static_cast<V>(j.get<std::int64_t>());
  } else if constexpr (std::same_as<V, double>) {
    if (!j.is_number())
      return base::Fail(argumentError(operation, index, arg, "a number", j));
    out = j.get<double>();
  } else if constexpr (std::same_as<V, std::optional<std::string>>) {
    if (!j.is_null() && !j.is_string())
      return base::Fail(argumentError(operation, index, arg, "a text or null", j));
    if (j.is_null()) {
      out.reset();
      return {};
    }
    return decodeArg(j, out.emplace(), operation, index, arg);
  } else if constexpr (std::same_as<V, std::vector<std::string>>) {
    bool texts = j.is_array();
    for (std::size_t i = 0; texts && i < j.size(); ++i)
      texts = j[i].is_string();
    if (!texts)
      return base::Fail(argumentError(operation, index, arg, "a list of texts", j));
    out = j.get<std::vector<std::string>>();
  } else if constexpr (base::IsRecord<V>) {
    if (!j.is_object())
      return base::Fail(argumentError(operation, index, arg, "an object", j));
    if (auto decoded = base::FromJson(j, out); !decoded) {
      return base::Fail(base::Wrap(
          fmt::format("{}: argument {} ({})", operation, index + 1, arg.name), decoded.error()));
    }
  } else if constexpr (IsOptionalRecord<V>::value) {
    if (j.is_null()) {
      out.reset();
      return {};
    }
    if (!j.is_object())
      return base::Fail(argumentError(operation, index, arg, "an object or null", j));
    return decodeArg(j, out.emplace(), operation, index, arg);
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

// The description of an operation with parameters P... named by `args`.
template <class R, class... P>
nlohmann::ordered_json describeOperation(std::string_view name,
                                         const std::array<Arg, sizeof...(P)>& args, bool guarded) {
  nlohmann::ordered_json described = nlohmann::ordered_json::array();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (described.push_back(describeArgOf<ArgStorage<P>>(name, args[I])), ...);
  }
  (std::index_sequence_for<P...>{});
  return {{"args", std::move(described)}, {"result", resultKind<R>()}, {"guarded", guarded}};
}

// An Operation that checks and decodes the arguments for parameters P..., runs `guard` when there
// is one, then calls `invoke` with them and converts what it returns.
template <class R, class... P, class Invoke>
Operation makeOperation(std::string name, std::array<Arg, sizeof...(P)> spec, Guard guard,
                        Invoke invoke) {
  return [name = std::move(name), spec, guard = std::move(guard),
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
      (void)((decoded = decodeArg(args[I], std::get<I>(values), name, I, spec[I]),
              decoded.has_value()) &&
             ...);
    }
    (std::index_sequence_for<P...>{});
    if (!decoded)
      return std::unexpected(CallError{true, decoded.error()});
    if (guard) {
      if (auto allowed = guard(); !allowed)
        return failed(allowed.error());
    }
    if constexpr (std::is_void_v<R>) {
      std::apply(invoke, values);
      return nlohmann::ordered_json();
    } else {
      return resultJson(std::apply(invoke, values));
    }
  };
}

}  // namespace detail

// Binds the member functions of one object `target` under the object name `object`; with a
// guard, every operation it binds runs the guard once its arguments are checked.
template <class C>
class Binder {
 public:
  Binder(Registry& registry, std::string object, C& target, Guard guard = {})
      : registry_(registry),
        object_(std::move(object)),
        target_(target),
        guard_(std::move(guard)) {}

  template <class R>
  Binder& Bind(std::string_view operation, R (C::*method)() const) {
    return add<R>(operation, {}, [&target = target_, method]() -> R { return (target.*method)(); });
  }

  template <class R>
  Binder& Bind(std::string_view operation, R (C::*method)()) {
    return add<R>(operation, {}, [&target = target_, method]() -> R { return (target.*method)(); });
  }

  template <class R, class... P, std::size_t N>
  requires(sizeof...(P) > 0) Binder& Bind(std::string_view operation, R (C::*method)(P...) const,
                                          const Arg (&args)[N]) {
    static_assert(N == sizeof...(P), "name every argument of the operation");
    return add<R, P...>(
        operation, std::to_array(args),
        [&target = target_, method](auto&... values) -> R { return (target.*method)(values...); });
  }

  template <class R, class... P, std::size_t N>
  requires(sizeof...(P) > 0) Binder& Bind(std::string_view operation, R (C::*method)(P...),
                                          const Arg (&args)[N]) {
    static_assert(N == sizeof...(P), "name every argument of the operation");
    return add<R, P...>(
        operation, std::to_array(args),
        [&target = target_, method](auto&... values) -> R { return (target.*method)(values...); });
  }

 private:
  template <class R, class... P, class Invoke>
  Binder& add(std::string_view operation, std::array<Arg, sizeof...(P)> args, Invoke invoke) {
    const std::string name = fmt::format("{}.{}", object_, operation);
    nlohmann::ordered_json description =
        detail::describeOperation<R, P...>(name, args, static_cast<bool>(guard_));
    registry_.Add(object_, operation,
                  detail::makeOperation<R, P...>(name, args, guard_, std::move(invoke)),
                  std::move(description));
    return *this;
  }

  Registry& registry_;
  std::string object_;
  C& target_;
  Guard guard_;
};

}  // namespace shell
