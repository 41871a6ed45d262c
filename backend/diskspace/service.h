#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "diskspace/checker.h"

namespace diskspace {

struct Config {
  // Share of a download's size, in percent, that should stay free on top of it.
  double DefaultSafetyMarginPercent;
};

// Answers whether a download fits on the disk. Every operation is const and keeps no mutable
// state, so one instance may be used from any number of threads at once. Checker failures are
// returned unchanged.
class DiskSpaceService {
 public:
  virtual ~DiskSpaceService() = default;

  virtual base::Result<DiskSpace> CheckAvailableSpace(const std::string& path) const = 0;
  virtual double GetRecommendedSafetyMargin() const = 0;
  // True when at least `required` bytes are available.
  virtual base::Result<bool> HasSufficientSpace(const std::string& path,
                                                std::uint64_t required) const = 0;
  // True when writing `required` bytes would leave less than the safety margin free.
  virtual base::Result<bool> IsWithinSafetyMargin(const std::string& path,
                                                  std::uint64_t required) const = 0;
};

class Service final : public DiskSpaceService {
 public:
  Service(std::shared_ptr<const DiskSpaceChecker> checker, Config config);

  base::Result<DiskSpace> CheckAvailableSpace(const std::string& path) const override;
  double GetRecommendedSafetyMargin() const override;
  base::Result<bool> HasSufficientSpace(const std::string& path,
                                        std::uint64_t required) const override;
  base::Result<bool> IsWithinSafetyMargin(const std::string& path,
                                          std::uint64_t required) const override;

 private:
  std::shared_ptr<const DiskSpaceChecker> checker_;
  Config config_;
};

}  // namespace diskspace
