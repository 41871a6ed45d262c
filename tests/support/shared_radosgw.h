#pragma once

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

}  // namespace support
