#include "api/health.h"

#include "api/api_client.h"

namespace api {

base::Result<HealthStatus> Client::CheckHealth() const {
  HealthStatus status;
  if (auto sent = Get("/up", status); !sent) {
    return base::Fail(base::Wrap("health check failed", sent.error()));
  }
  return status;
}

}  // namespace api
