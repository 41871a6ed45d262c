#pragma once

// Header-only: it needs the service client, which the support library does not link.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/error.h"
#include "support/recording_server.h"

namespace support {

// Identifiers with every character that must not reach a path as it stands, and how they must
// appear in a path segment.
inline constexpr std::string_view kAwkwardId = "p/1 x?%";
inline constexpr std::string_view kAwkwardIdEscaped = "p%2F1%20x%3F%25";
inline constexpr std::string_view kOtherAwkwardId = "f 2/?";
inline constexpr std::string_view kOtherAwkwardIdEscaped = "f%202%2F%3F";

// An operation's outcome with its answer (if any) dropped.
template <class T>
base::Status Outcome(const base::Result<T>& result) {
  if (!result)
    return base::Fail(result.error());
  return {};
}

// One endpoint operation of the service client and the request it must send.
struct EndpointCase {
  std::string name;
  std::function<base::Status(const api::Client&)> call;
  std::string method;
  std::string target;   // below the base path
  std::string body;     // "" for a request without a body
  std::string context;  // what the operation puts around a failure
};

// A service client signed in with the token "tok", sending to kBasePath on a RecordingServer.
class ServiceClientTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kBasePath = "/base";

  ServiceClientTest()
      : client_(server_.url() + std::string(kBasePath), std::make_shared<net::HttpClient>()) {
    client_.SetAuthToken("tok");
  }

  // With every request answered 204 and no body, each case succeeds after sending exactly one
  // request of its shape.
  void ExpectRequestShapes(const std::vector<EndpointCase>& cases) {
    server_.Answer(204, "");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const int before = server_.Last().count;
      auto status = c.call(client_);
      ASSERT_TRUE(status.has_value()) << status.error().message();
      const Seen seen = server_.Last();
      EXPECT_EQ(seen.count, before + 1);
      EXPECT_EQ(seen.method, c.method);
      EXPECT_EQ(seen.target, std::string(kBasePath) + c.target);
      EXPECT_EQ(seen.body, c.body);
    }
  }

  // With every request answered 404, each case fails with its context around the request error,
  // which stays reachable with its status.
  void ExpectErrorContexts(const std::vector<EndpointCase>& cases) {
    const std::string body = R"({"error":"not found"})";
    const std::string request_error = "API error: 404 Not Found (404): " + body;
    server_.Answer(404, body);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto status = c.call(client_);
      ASSERT_FALSE(status.has_value());
      const base::Error& error = status.error();
      EXPECT_EQ(error.message(), c.context + ": " + request_error);
      EXPECT_EQ(error.http_status(), 404);
      ASSERT_NE(error.cause(), nullptr);
      EXPECT_EQ(error.cause()->message(), request_error);
    }
  }

  RecordingServer server_;
  api::Client client_;
};

}  // namespace support
