#pragma once

#include <string>

namespace api {

// The service's base URL: API_BASE_URL when set; the hosted service when ENVIRONMENT is exactly
// "production" or "staging"; otherwise the local development server "http://localhost:3000".
std::string LoadBaseURL();

}  // namespace api
