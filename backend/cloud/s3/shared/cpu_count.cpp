#include "cloud/s3/shared/cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace s3 {

int NumCPU() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A mask wider than cpu_set_t (over 1024 processors) fails with EINVAL; the machine's count is
  // the best answer left then.
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return CPU_COUNT(&set);
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace s3
