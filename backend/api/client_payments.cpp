/*
 * Lists payment plans, opens checkout sessions and looks up the status of a payment. The first two
 * use the shared call<T> helper, while the status lookup assembles its own request and judges the
 * reply itself.
 */
#include <fmt/format.h>

#include "api/client.h"
#include "api/payments.h"
#include "net/escape.h"

namespace api {

base::Result<std::vector<PaymentPlan>> Client::GetPaymentPlans() const {
  return call<std::vector<PaymentPlan>>("failed to get payment plans", "GET", "/payment/plans");
}

base::Result<CheckoutSessionResponse> Client::CreateCheckoutSession(
    std::string_view planID, std::string_view accountType, std::string_view organizationID) const {
  // A personal purchase has no organization: the record leaves it out when empty.
  const CreateCheckoutSessionRequest body{
      {std::string(planID), std::string(accountType), std::string(organizationID)}};
  return call<CheckoutSessionResponse>("failed to create checkout session", "POST",
                                       "/payment/create-checkout-session", body);
}

base::Result<PaymentStatusResponse> Client::GetPaymentStatus(std::string_view session_id) const {
  // Read once, so that the emptiness check, the header and the exchange call all work with the
  // same token.
  const std::string auth = token();
  if (auth.empty())
    return base::Fail("API key not set");

  net::HttpRequest request;
  request.method = "GET";
  request.url = fmt::format("{}/payment/status/{}", base_url_, net::PathEscape(session_id));
  // The URL is checked once it is complete, base and session ID together, and before the token is
  // attached or anything is sent.
  if (auto valid = net::CheckUrl(request.url); !valid)
    return base::Fail(valid.error());
  request.headers = {{"Authorization", "Bearer " + auth}, {"Content-Type", "application/json"}};

  auto response = exchange(boundContext(), request, auth);
  if (!response)
    return base::Fail(response.error());
  // Only 200 counts as success, so another 2xx such as 204 is an error here too. The error carries
  // the numeric status beside the text, which lets a caller tell a 404 from a 500 without parsing
  // the message.
  if (response->status != 200) {
    return base::Fail(base::Error(
        fmt::format("failed to get payment status: {} - {}", response->status_text, response->body),
        base::ErrorKind::kHttpStatus, response->status));
  }
  PaymentStatusResponse status;
  if (auto decoded = base::DecodeJson(response->body, status); !decoded) {
    return base::Fail(decoded.error());
  }
  return status;
}

}  // namespace api
