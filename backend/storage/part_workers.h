#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "base/context.h"
#include "base/error.h"

namespace storage {

// Parts of one transfer in flight at once when its options name no number.
inline constexpr int kDefaultPartsInFlight = 5;

// The first part of a transfer that failed: its index (from 0) and its error.
struct PartFailure {
  std::size_t index = 0;
  base::Error error;
};

// Runs the parts 0 .. count−1 of one transfer, each once, on min(workers, count) threads: the
// calling thread and as many threads of the call's own as that takes beyond it. A worker takes the
// lowest part not yet started, so parts start in order.
//
// `part` gets a Context of the run (a child of `ctx`), the worker's number (0 .. threads−1, for
// per-worker state such as a buffer) and the part's index. The first part that fails stops the
// run: no further part starts and the run's Context is cancelled, so that the parts in flight end
// promptly. A part that finds `ctx` done before it starts fails with its error. The result is the
// first failure, or nullopt when every part ran and succeeded.
//
// Returns only once every thread of the call has ended; none outlives it.
std::optional<PartFailure> RunParts(
    const base::Context& ctx, std::size_t count, int workers,
    const std::function<base::Status(const base::Context& run, int worker, std::size_t index)>&
        part);

}  // namespace storage
