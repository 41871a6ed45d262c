/*
 * Keeps operations in a map for lookup and their descriptions in ordered JSON for the page; Add
 * writes both under the same names. Call finds the operation, checks the arguments' outer shape
 * and turns a thrown std::exception into a CallError. Its bad_call flag separates a wrong call
 * from a failed operation.
 */
#include "shell/registry.h"

#include <fmt/format.h>

#include <exception>

namespace shell {
namespace {

std::string key(std::string_view object, std::string_view operation) {
  return fmt::format("{}.{}", object, operation);
}

std::unexpected<CallError> badCall(std::string message) {
  return std::unexpected(CallError{true, base::Error(std::move(message))});
}

}  // namespace

void Registry::Add(std::string_view object, std::string_view operation, Operation op,
                   nlohmann::ordered_json description) {
  // Indexing creates the object's entry on first use. A name added again keeps its old place in
  // the order.
  description_[std::string(object)][std::string(operation)] = std::move(description);
  operations_.insert_or_assign(key(object, operation), std::move(op));
}

CallResult Registry::Call(std::string_view object, std::string_view operation,
                          const nlohmann::json& args) const {
  const std::string name = key(object, operation);
  const auto it = operations_.find(name);
  if (it == operations_.end()) {
    // Only the description is keyed by object alone, so it tells an unknown object from an unknown
    // operation of a known one.
    if (!description_.contains(object))
      return badCall(fmt::format("unknown object \"{}\"", object));
    return badCall(fmt::format("unknown operation \"{}\"", name));
  }
  if (!args.is_array())
    return badCall(fmt::format("{}: the arguments must be a JSON array", name));
  // Nothing in the backend throws on purpose; a library that does (allocation, JSON) must still
  // not leave the page's promise waiting.
  try {
    return it->second(args);
  } catch (const std::exception& e) {
    return std::unexpected(
        CallError{false, base::Error(fmt::format("{} failed: {}", name, e.what()))});
  }
}

}  // namespace shell
