#pragma once

#include <string>
#include <string_view>

#include "support/devstack.h"

namespace support {

// The devstack with radosgw storage (a real gateway that checks signatures, ranges and multipart
// rules), shared by every test of the program: the first test that asks starts it, and it stops
// when the program's tests are over. Storage test programs run as one process (see
// tests/CMakeLists.txt), so it starts once per program.
//
// nullptr, with a test failure recorded, when it did not come up (later calls fail at once
// rather than trying again).
const Devstack::StorageServer* SharedRadosgw();

// A bucket name of the running test's own: `prefix` and the test's name in the characters a bucket
// name allows (lower-case letters, digits, "-"), at most 63 of them.
std::string TestBucketName(std::string_view prefix);

}  // namespace support
