#pragma once

#include <string>

#include "base/record.h"

namespace api {

// Where a checkout stands.
struct PaymentStatusResponse {
  std::string Status;
  std::string Message;
};

}  // namespace api

template <>
struct base::Record<api::PaymentStatusResponse> {
  static constexpr std::string_view kName = "PaymentStatusResponse";
  static constexpr auto kFields = std::make_tuple(
      base::Field("Status", "status", &api::PaymentStatusResponse::Status),
      base::Field("Message", "message", &api::PaymentStatusResponse::Message, base::kOmitEmpty));
};
