/*
 * Checks on the service by requesting GET /up as a HealthStatus.
 */
#include "api/client.h"
#include "api/health.h"

namespace api {

base::Result<HealthStatus> Client::CheckHealth() const {
  return call<HealthStatus>("health check failed", "GET", "/up");
}

}  // namespace api
