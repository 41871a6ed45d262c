/*
 * Asks the service's /up path with a GET and returns its HealthStatus.
 */
#include "api/health.h"

#include "api/api_client.h"

namespace api {

base::Result<HealthStatus> Client::CheckHealth() const {
  return call<HealthStatus>("health check failed", "GET", "/up");
}

}  // namespace api
