#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/devstack.h"

namespace support {

// A test suite that shares one devstack among its tests: started before the first test and
// stopped after the last. A test fails at once when the devstack did not come up.
class DevstackSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static const Devstack& devstack() { return *devstack_; }

 private:
  static std::unique_ptr<Devstack> devstack_;
  static bool started_;
};

}  // namespace support
