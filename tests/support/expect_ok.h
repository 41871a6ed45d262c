#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "base/error.h"

namespace support {

// The value of a result that a test needs in order to go on: a failure is recorded with its
// message, and the test ends there (by an exception, which GoogleTest reports) rather than read
// a value that is not there.
template <class T>
T ExpectOk(base::Result<T> result) {
  EXPECT_TRUE(result.has_value()) << result.error().message();
  if (!result.has_value())
    throw std::runtime_error(result.error().message());
  return std::move(*result);
}

}  // namespace support
