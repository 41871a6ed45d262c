/*
 * Measures download speed by timing a header request and a ranged read of a test object, then
 * derives rates and suggested settings from the result. DetectBandwidth does one run and keeps no
 * state between calls. DetectBandwidthMultiple repeats it in sequence, logs and skips failures,
 * and passes the successful runs to CombineBandwidthResults, which weights them by duration.
 */
#include "cloud/s3/download/bandwidth_detector.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {

// For 52,428,800 bytes per second the rates are 419.43 megabits and exactly 50 MiB.
BandwidthResult BandwidthResult::FromBytesPerSecond(std::int64_t bytesPerSecond) {
  BandwidthResult result;
  result.BytesPerSecond = bytesPerSecond;
  result.MegabitsPerSecond = static_cast<double>(bytesPerSecond) * 8 / 1'000'000;
  result.MegabytesPerSecond = static_cast<double>(bytesPerSecond) / static_cast<double>(kMiB);
  return result;
}

std::chrono::nanoseconds BandwidthResult::EstimateDownloadTime(std::int64_t size) const {
  // Avoids a division by zero; callers see 0 for an unknown rate as well as for an empty file. At
  // 50 MiB per second, 100 MiB gives 2 seconds.
  if (BytesPerSecond == 0) {
    return std::chrono::nanoseconds(0);
  }
  const std::chrono::duration<double> seconds(static_cast<double>(size) /
                                              static_cast<double>(BytesPerSecond));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(seconds);
}

// A rate exactly on a threshold takes the smaller size: 50 gives 8 MiB, and 500 gives 32 MiB.
std::int64_t BandwidthResult::RecommendedPartSize() const {
  if (MegabytesPerSecond > 500) {
    return 64 * kMiB;
  }
  if (MegabytesPerSecond > 100) {
    return 32 * kMiB;
  }
  if (MegabytesPerSecond > 50) {
    return 16 * kMiB;
  }
  return 8 * kMiB;
}

// A rate of 1,000 gives 11, from 11.76 truncated. The upper limit is reached at 8,500.
int BandwidthResult::RecommendedConcurrency() const {
  // Clamped while still a double, so that an absurd rate cannot overflow the conversion.
  return static_cast<int>(std::clamp(std::trunc(MegabytesPerSecond / 85), 4.0, 100.0));
}

namespace {

using Seconds = std::chrono::duration<double>;

// A run reads the whole object when it is under this size, and this much of it otherwise.
constexpr std::int64_t kSampleLimit = 10 * kMiB;

}  // namespace

base::Result<BandwidthResult> CombineBandwidthResults(
    const std::vector<BandwidthResult>& successful, int count) {
  if (successful.empty()) {
    return base::Fail("all bandwidth tests failed");
  }
  std::chrono::nanoseconds duration{0};
  std::chrono::nanoseconds latency{0};
  std::int64_t bytes = 0;
  double weighted = 0;  // bytes per second × seconds, summed over the runs
  for (const auto& run : successful) {
    duration += run.TestDuration;
    latency += run.Latency;
    bytes += run.SampleSize;
    // Weighting keeps a short fast run from dominating. A run at 100 bytes per second for 1 s and
    // one at 50 for 3 s give 250 ÷ 4, truncated to 62, where a plain mean would be 75.
    weighted += static_cast<double>(run.BytesPerSecond) * Seconds(run.TestDuration).count();
  }
  const double seconds = Seconds(duration).count();
  // Runs whose durations sum to zero yield a rate of 0 instead of a division by zero.
  auto result = BandwidthResult::FromBytesPerSecond(
      seconds > 0 ? static_cast<std::int64_t>(weighted / seconds) : 0);
  // The divisor is the number of attempts: two runs of 30 ms out of three give 20 ms. The minimum
  // of 1 guards a count of 0 or less.
  result.Latency = latency / std::max(count, 1);
  result.TestDuration = duration;
  result.SampleSize = bytes;
  return result;
}

BandwidthDetector::BandwidthDetector(S3ClientPool& pool) : pool_(&pool) {}

BandwidthDetector NewBandwidthDetector(S3ClientPool& pool) {
  return BandwidthDetector(pool);
}

base::Result<BandwidthResult> BandwidthDetector::DetectBandwidth(
    const base::Context& ctx, std::string_view bucket, std::string_view key,
    const storage::StaticCredentials* credentials) const {
  using Clock = std::chrono::steady_clock;
  // The client is obtained before the clock starts, so waiting for one does not count as latency.
  auto client = pool_->GetClient(ctx, credentials);
  if (!client) {
    return base::Fail(base::Wrap("failed to get S3 client", client.error()));
  }
  const auto headStart = Clock::now();
  auto info = (*client)->HeadObject(ctx, bucket, key);
  const auto latency = Clock::now() - headStart;
  if (!info) {
    return base::Fail(base::Wrap("failed to get test file info", info.error()));
  }
  const auto size = static_cast<std::int64_t>(info->size);

  // bytes=0-<size − 1> under 10 MiB, bytes=0-10485759 otherwise. An empty object has no byte to
  // ask for, so it is read whole.
  std::optional<storage::ByteRange> range;
  if (size > 0) {
    // With a start of 0 the second number equals the bytes wanted: a 5 MiB object gives 5,242,880.
    range = storage::ByteRange{0, static_cast<std::uint64_t>(std::min(size, kSampleLimit))};
  }
  std::int64_t read = 0;
  const auto start = Clock::now();
  // The callback counts the bytes and drops them, so the sample is never collected in memory here.
  // Returning an OK status lets the read go on.
  auto got =
      (*client)->GetObject(ctx, bucket, key, range, [&read](std::uint64_t, std::string_view bytes) {
        read += static_cast<std::int64_t>(bytes.size());
        return base::Status();
      });
  const auto elapsed = Clock::now() - start;
  if (!got) {
    // The byte count tells a request that brought no data from a read that broke off midway.
    return base::Fail(base::Wrap(
        read > 0 ? "failed to read test data" : "failed to download test file", got.error()));
  }
  const double seconds = Seconds(elapsed).count();
  // The elapsed time covers the whole request, including the wait for the first byte, so small
  // objects show a lower rate than the link can carry.
  auto result = BandwidthResult::FromBytesPerSecond(
      seconds > 0 ? static_cast<std::int64_t>(static_cast<double>(read) / seconds) : 0);
  result.Latency = latency;
  result.TestDuration = elapsed;
  result.SampleSize = read;
  return result;
}

base::Result<BandwidthResult> BandwidthDetector::DetectBandwidthMultiple(
    const base::Context& ctx, std::string_view bucket, std::string_view key, int count,
    const storage::StaticCredentials* credentials) const {
  count = std::max(count, 1);
  std::vector<BandwidthResult> successful;
  for (int i = 0; i < count; ++i) {
    auto run = DetectBandwidth(ctx, bucket, key, credentials);
    if (!run) {
      base::Log("Bandwidth test {} failed: {}", i + 1, run.error().message());
      // A failed run goes straight to the next one without the pause, and its place in the count
      // is not made up by an extra run.
      continue;
    }
    successful.push_back(*run);
    if (i < count - 1) {
      // A cancel cuts the pause short; the next run then fails at once with the Context's error.
      (void)ctx.Sleep(std::chrono::milliseconds(100));
    }
  }
  return CombineBandwidthResults(successful, count);
}

}  // namespace s3
