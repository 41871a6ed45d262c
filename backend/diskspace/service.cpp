/*
 * Compares the bytes a checker reports as available with a required size, with or without the
 * configured margin. Readings are not cached, so two queries in a row may see different amounts.
 */
#include "diskspace/service.h"

#include <limits>
#include <utility>

namespace diskspace {

namespace {

// required x (1 + margin/100), truncated. Saturates instead of overflowing the conversion, so an
// absurd margin or size still yields a defined answer.
std::uint64_t withMargin(std::uint64_t required, double margin_percent) {
  // For example, 1000 bytes with a margin of 50 percent give 1500.
  const double bytes = static_cast<double>(required) * (1 + margin_percent / 100);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Written as a negation so that NaN, which fails the comparison, also gives 0.
  if (!(bytes > 0))
    return 0;
  // As a double, kMax rounds up to 2^64, so anything that passes this check fits the cast below.
  if (bytes >= static_cast<double>(kMax))
    return kMax;
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace

Service::Service(std::shared_ptr<const DiskSpaceChecker> checker, Config config)
    : checker_(std::move(checker)), config_(config) {}

base::Result<DiskSpace> Service::CheckAvailableSpace(const std::string& path) const {
  return checker_->GetDiskSpace(path);
}

double Service::GetRecommendedSafetyMargin() const {
  return config_.DefaultSafetyMarginPercent;
}

base::Result<bool> Service::HasSufficientSpace(const std::string& path,
                                               std::uint64_t required) const {
  auto space = checker_->GetDiskSpace(path);
  if (!space)
    return base::Fail(std::move(space.error()));
  return space->Available >= required;
}

base::Result<bool> Service::IsWithinSafetyMargin(const std::string& path,
                                                 std::uint64_t required) const {
  auto space = checker_->GetDiskSpace(path);
  if (!space)
    return base::Fail(std::move(space.error()));
  // With 1200 bytes available, 1000 required and a margin of 25 percent, 1200 < 1250 gives true,
  // although HasSufficientSpace also says true.
  return space->Available < withMargin(required, config_.DefaultSafetyMarginPercent);
}

}  // namespace diskspace
