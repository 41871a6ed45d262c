/*
 * Runs a function on a new thread after clearing two capabilities from that thread's effective
 * set, then joins it, so the calling thread keeps its own.
 */
#include "support/read_override.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace support {

void WithoutReadOverride(const std::function<void()>& fn) {
  std::thread thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // A failed ASSERT returns from the lambda only: fn is then not run, and the join still
    // happens.
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    fn();
  });
  thread.join();
}

}  // namespace support
