/*
 * Starts one devstack on first demand and shares it between the tests of the process. The outcome
 * is kept in a static flag, so later callers reuse the running server or fail at once. A global
 * gtest environment, registered during static initialisation, tears it down.
 */
#include "support/shared_radosgw.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace support {
namespace {

std::unique_ptr<Devstack> shared_devstack;
bool shared_started = false;

// Stops the shared devstack once every test has run, while gtest can still report a failure.
class StopAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { shared_devstack.reset(); }
};

// gtest takes ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kStopAtEnd =
    ::testing::AddGlobalTestEnvironment(new StopAtEnd);

}  // namespace

const Devstack::StorageServer* SharedRadosgw() {
  static std::once_flag once;
  std::call_once(once, [] {
    shared_devstack = std::make_unique<Devstack>();
    shared_started = shared_devstack->Start("radosgw");
    // A devstack that started but gave no endpoint counts as not started, so callers never get a
    // server without an address.
    if (shared_started && shared_devstack->storage().endpoint.empty()) {
      ADD_FAILURE() << "the devstack's log does not name its storage server";
      shared_started = false;
    }
  });
  // Outside the call_once, so each test that asks records its own failure, not just the first.
  if (!shared_started) {
    ADD_FAILURE() << "the radosgw devstack did not start";
    return nullptr;
  }
  return &shared_devstack->storage();
}

std::string TestBucketName(std::string_view prefix) {
  std::string name(prefix);
  // Needs a running test, since current_test_info() is null outside one. The prefix is not
  // converted and must already fit: "t-" with a test named Put_Get gives "t-put-get".
  for (const char c :
       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // The cast matters: isalnum and tolower are undefined for negative char values.
    name += std::isalnum(static_cast<unsigned char>(c))
                ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                : '-';
  }
  return name.substr(0, 63);
}

}  // namespace support
