#pragma once

// The transfer coordinator against the devstack with the real storage gateway (radosgw): one
// devstack for every test of the program (only a real gateway lists open multipart uploads and
// checks signatures), and for each test a user of its own, signed in, with the project
// "Alpha Test", a storage client on the project's bucket and a coordinator that reports to a
// recording sink.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/client.h"
#include "base/task_manager.h"
#include "cloud/api_client_adapter.h"
#include "cloud/manager.h"
#include "net/http_client.h"
#include "storage/client.h"
#include "support/devstack.h"
#include "support/devstack_idp.h"
#include "support/expect_ok.h"
#include "support/recording_sink.h"
#include "support/scoped_env.h"

class CoordinatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base::TaskManager::InitShared(16);
    devstack_ = std::make_unique<support::Devstack>();
    started_ = devstack_->Start("radosgw");
  }
  static void TearDownTestSuite() { devstack_.reset(); }

  void SetUp() override {
    using support::ExpectOk;
    if (!started_)
      GTEST_FAIL() << "the devstack did not start";
    client_ = std::make_shared<api::Client>(devstack_->Get("API_BASE_URL"),
                                            std::make_shared<net::HttpClient>());
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto token =
        support::DevstackIdp(*devstack_)
            .SignIn(std::string(test->test_suite_name()) + "-" + test->name() + "@tarnwick.test");
    ASSERT_TRUE(token.has_value()) << token.error().message();
    client_->SetAuthToken(*token);
    project_ = ExpectOk(
        client_->CreateProject("Alpha Test", "us-east-1", "https://storage.example.com", ""));
    const auto credentials = ExpectOk(client_->GetS3Credentials(project_.ID, 3600));
    bucket_ = credentials.Bucket;
    store_ = ExpectOk(storage::Client::Create(
        {.credentials = {credentials.AccessKeyID, credentials.SecretAccessKey,
                         credentials.SessionToken},
         .region = credentials.Region,
         .endpoint = credentials.Endpoint}));
    coordinator_ = std::make_unique<cloud::CloudManager>(
        events_, app_, std::make_shared<cloud::APIClientAdapter>(client_));
  }

  static inline std::unique_ptr<support::Devstack> devstack_;
  static inline bool started_ = false;
  const base::Context app_ = base::Context::WithCancel(base::Context());
  std::shared_ptr<api::Client> client_;
  api::Project project_;
  std::string bucket_;
  std::unique_ptr<storage::Client> store_;
  support::RecordingSink events_;
  support::TempDir dir_;
  std::unique_ptr<cloud::CloudManager> coordinator_;
};
