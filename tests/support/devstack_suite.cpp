/*
 * Holds one devstack in static members for a whole suite of tests.
 */
#include "support/devstack_suite.h"

namespace support {

std::unique_ptr<Devstack> DevstackSuite::devstack_;
bool DevstackSuite::started_ = false;

void DevstackSuite::SetUpTestSuite() {
  devstack_ = std::make_unique<Devstack>();
  started_ = devstack_->Start();
}

void DevstackSuite::TearDownTestSuite() {
  devstack_.reset();
  started_ = false;
}

void DevstackSuite::SetUp() {
  // A fatal failure in SetUp keeps GoogleTest from running the test body.
  if (!started_)
    GTEST_FAIL() << "the devstack did not start";
}

}  // namespace support
