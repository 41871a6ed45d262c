#pragma once

namespace s3 {

// The number of logical processors this process may run on: the size of its affinity mask, so a
// container or `taskset` limit is honoured, and the machine's count when the mask cannot be read.
// Always at least 1. Reads the calling thread's mask on each call; safe from any thread.
int NumCPU();

}  // namespace s3
