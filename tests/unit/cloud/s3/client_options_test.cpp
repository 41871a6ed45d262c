/*
 * Checks how S3 clients are configured: the endpoint and transport options, the credentials a
 * client ends up with, and the check on credentials before use. The tests read back the
 * configuration rather than contact a storage. Those about credentials first put the process
 * environment into a known state, so that reading from it or writing to it would show up in the
 * comparisons.
 */
#include "cloud/s3/shared/client_options.h"

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/log.h"
#include "cloud/s3/shared/require_credentials.h"
#include "support/scoped_env.h"

namespace s3 {
namespace {

using namespace std::chrono_literals;

TEST(ClientOptionsTest, OnlyTheEndpointIsSetAndACustomOneIsAnnounced) {
  base::LogCapture log;
  EXPECT_EQ(CreateClientOptions(""), (ClientOptions{.Endpoint = "", .MaxRetries = 0}));
  // Checked before the second call, so the single line expected below can only come from the
  // custom endpoint.
  EXPECT_TRUE(log.Lines().empty());

  EXPECT_EQ(CreateClientOptions("http://127.0.0.1:7480"),
            (ClientOptions{.Endpoint = "http://127.0.0.1:7480", .MaxRetries = 0}));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Using custom endpoint: http://127.0.0.1:7480"});
}

// Two sizes show which limits scale: 250 gives 500 connections per host and 250 idle ones, 3 gives
// 6 and 3, while the timeouts stay the same.
TEST(ClientOptionsTest, PoolTransportFollowsThePoolSize) {
  for (const int size : {250, 3}) {
    const auto options = PoolTransportOptions(size);
    EXPECT_EQ(options.max_connections_per_host, 2 * size);
    EXPECT_EQ(options.max_idle_connections, size);
    EXPECT_EQ(options.idle_timeout, 90s);
    EXPECT_EQ(options.tls_handshake_timeout, 10s);
    EXPECT_EQ(options.response_header_timeout, 30s);
    EXPECT_EQ(options.expect_continue_timeout, 1s);
  }
}

TEST(ClientOptionsTest, ClientsSignWithTheCredentialsOfTheirCallNotTheEnvironment) {
  support::ScopedEnv env;
  // These keys differ from the ones passed in, so a client that preferred the environment would
  // show ENVKEY below.
  env.Set("AWS_ACCESS_KEY_ID", "ENVKEY").Set("AWS_SECRET_ACCESS_KEY", "envsecret");
  api::S3Credentials mine;
  mine.AccessKeyID = "MINE";
  mine.SecretAccessKey = "minesecret";
  mine.SessionToken = "token";
  mine.Region = "eu-central-1";
  auto client = NewClient(ClientOptions{.Endpoint = "http://127.0.0.1:9"}, mine);
  ASSERT_TRUE(client) << client.error().message();
  const auto& config = (*client)->config();
  EXPECT_EQ(config.credentials.access_key_id, "MINE");
  EXPECT_EQ(config.credentials.secret_access_key, "minesecret");
  EXPECT_EQ(config.credentials.session_token, "token");
  EXPECT_EQ(config.region, "eu-central-1");
  EXPECT_EQ(config.endpoint, "http://127.0.0.1:9");

  auto bad = NewClient(ClientOptions{.Endpoint = "ftp://127.0.0.1"}, mine);
  ASSERT_FALSE(bad);
  // Error texts can end up in logs, so the message must not contain the secret key.
  EXPECT_EQ(bad.error().message().find("minesecret"), std::string::npos);
}

// The credentials reach the clients that sign with them, never the process environment, which
// every child process would inherit.
TEST(RequireCredentialsTest, ChecksAndPublishesNothing) {
  support::ScopedEnv env;
  env.Unset("AWS_ACCESS_KEY_ID").Unset("AWS_SECRET_ACCESS_KEY").Unset("AWS_SESSION_TOKEN");
  // The region starts with a value other than the one in the credentials, so overwriting it would
  // be noticed as well as setting an absent variable.
  env.Unset("AWS_ENDPOINT").Set("AWS_REGION", "earlier");
  api::S3Credentials credentials;
  credentials.AccessKeyID = "AKID";
  credentials.SecretAccessKey = "secret";
  credentials.SessionToken = "session";
  credentials.Region = "us-west-2";
  credentials.Endpoint = "http://127.0.0.1:7480";
  ASSERT_TRUE(RequireCredentials(&credentials));
  for (const char* name :
       {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_ENDPOINT"}) {
    // Comparing with nullopt also catches a variable that was set to an empty string.
    EXPECT_EQ(base::GetEnv(name), std::nullopt) << name;
  }
  EXPECT_EQ(base::GetEnvOrEmpty("AWS_REGION"), "earlier");

  auto set = RequireCredentials(nullptr);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "no credentials provided");
}

}  // namespace
}  // namespace s3
