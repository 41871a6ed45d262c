/*
 * Assembles the request without sending it; domain and path are joined as they stand, so the path
 * must bring its own leading slash.
 */
#include "auth/provider_request.h"

namespace auth {

net::HttpRequest FormRequest(std::string_view domain, std::string_view path, std::string form) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = "https://" + std::string(domain) + std::string(path);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = std::move(form);
  request.connect_timeout = std::chrono::seconds(10);
  request.low_speed_time = std::chrono::seconds(30);
  return request;
}

}  // namespace auth
