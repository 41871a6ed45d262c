#pragma once

#include <cstdint>
#include <string>

#include "base/record.h"

namespace api {

// A storage plan that can be bought.
struct PaymentPlan {
  std::string ID;
  std::string Name;
  std::string Description;
  std::int64_t Bytes = 0;     // the storage the plan buys
  std::int64_t PriceEUR = 0;  // in euros, as the service states it
  bool Popular = false;       // a plan to highlight
};

// A checkout begun at the payment provider.
struct CheckoutSessionResponse {
  std::string CheckoutURL;  // the provider's hosted checkout page
  std::string SessionID;    // for GetPaymentStatus later
};

// The "payment_session" object of CreateCheckoutSessionRequest.
struct CheckoutSessionFields {
  std::string PlanID;
  std::string AccountType;     // "user" for a personal purchase, "organization" otherwise
  std::string OrganizationID;  // not sent when empty
};

// POST /payment/create-checkout-session: {"payment_session": {...}}.
struct CreateCheckoutSessionRequest {
  CheckoutSessionFields PaymentSession;
};

// Where a checkout stands.
struct PaymentStatusResponse {
  std::string Status;
  std::string Message;
};

}  // namespace api

template <>
struct base::Record<api::PaymentPlan> {
  static constexpr std::string_view kName = "PaymentPlan";
  static constexpr auto kFields =
      std::make_tuple(base::Field("ID", "id", &api::PaymentPlan::ID),
                      base::Field("Name", "name", &api::PaymentPlan::Name),
                      base::Field("Description", "description", &api::PaymentPlan::Description),
                      base::Field("Bytes", "bytes", &api::PaymentPlan::Bytes),
                      base::Field("PriceEUR", "price_eur", &api::PaymentPlan::PriceEUR),
                      base::Field("Popular", "popular", &api::PaymentPlan::Popular));
};

template <>
struct base::Record<api::CheckoutSessionResponse> {
  static constexpr std::string_view kName = "CheckoutSessionResponse";
  static constexpr auto kFields = std::make_tuple(
      base::Field("CheckoutURL", "checkout_url", &api::CheckoutSessionResponse::CheckoutURL),
      base::Field("SessionID", "session_id", &api::CheckoutSessionResponse::SessionID));
};

template <>
struct base::Record<api::CheckoutSessionFields> {
  static constexpr std::string_view kName = "CheckoutSessionFields";
  static constexpr auto kFields = std::make_tuple(
      base::Field("PlanID", "plan_id", &api::CheckoutSessionFields::PlanID),
      base::Field("AccountType", "account_type", &api::CheckoutSessionFields::AccountType),
      base::Field("OrganizationID", "organization_id", &api::CheckoutSessionFields::OrganizationID,
                  base::kOmitEmpty));
};

template <>
struct base::Record<api::CreateCheckoutSessionRequest> {
  static constexpr std::string_view kName = "CreateCheckoutSessionRequest";
  static constexpr auto kFields = std::make_tuple(base::Field(
      "PaymentSession", "payment_session", &api::CreateCheckoutSessionRequest::PaymentSession));
};

template <>
struct base::Record<api::PaymentStatusResponse> {
  static constexpr std::string_view kName = "PaymentStatusResponse";
  static constexpr auto kFields = std::make_tuple(
      base::Field("Status", "status", &api::PaymentStatusResponse::Status),
      base::Field("Message", "message", &api::PaymentStatusResponse::Message, base::kOmitEmpty));
};
