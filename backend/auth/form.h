#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace auth {

using FormField = std::pair<std::string_view, std::string_view>;

// An "application/x-www-form-urlencoded" body: "name=value" pairs in the given order, joined by
// "&", both sides query-escaped.
std::string EncodeForm(const std::vector<FormField>& fields);

}  // namespace auth
