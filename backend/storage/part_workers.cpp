#include "storage/part_workers.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace storage {

std::optional<PartFailure> RunParts(
    const base::Context& ctx, std::size_t count, int workers,
    const std::function<base::Status(const base::Context& run, int worker, std::size_t index)>&
        part) {
  const base::Context run = base::Context::WithCancel(ctx);
  std::atomic<std::size_t> next = 0;
  std::mutex mu;
  std::optional<PartFailure> failure;  // guarded by mu

  const auto fail = [&](std::size_t index, base::Error err) {
    {
      std::lock_guard lock(mu);
      if (!failure)
        failure = PartFailure{index, std::move(err)};
    }
    run.Cancel();
  };
  const auto work = [&](int worker) {
    for (;;) {
      const std::size_t index = next++;
      if (index >= count)
        return;
      // A part that never starts because the caller cancelled fails with the cancel, so that the
      // run does not pass for complete.
      if (auto err = run.Err())
        return fail(index, std::move(*err));
      if (auto done = part(run, worker, index); !done)
        return fail(index, std::move(done.error()));
    }
  };

  const int threads = static_cast<int>(
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(workers, 1))));
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
  for (int worker = 1; worker < threads; ++worker) {
    try {
      helpers.emplace_back(work, worker);
    } catch (const std::system_error&) {
      break;  // the system has no thread to spare: the parts run on the threads there are
    }
  }
  if (threads > 0)
    work(0);
  for (std::thread& helper : helpers)
    helper.join();
  return failure;
}

}  // namespace storage
