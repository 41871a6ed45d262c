/*
 * Holds the health check's answer and the Record that ties its two members to their JSON keys.
 */
#pragma once

#include <string>

#include "base/record.h"

namespace api {

// The service's answer to the health check.
struct HealthStatus {
  std::string Status;
  std::string Error;
};

}  // namespace api

template <>
struct base::Record<api::HealthStatus> {
  static constexpr std::string_view kName = "HealthStatus";
  // An empty Error is left out of the JSON, while Status is written even when empty.
  static constexpr auto kFields =
      std::make_tuple(base::Field("Status", "status", &api::HealthStatus::Status),
                      base::Field("Error", "error", &api::HealthStatus::Error, base::kOmitEmpty));
};
