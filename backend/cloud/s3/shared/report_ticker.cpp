/*
 * Runs the registered callbacks from a map that Add, Stop and the ticker's thread share under one
 * lock. Ids only grow, so a tick runs the reports in the order they were added.
 */
#include "cloud/s3/shared/report_ticker.h"

#include <utility>

#include "base/ticker.h"

namespace s3 {

ReportTicker::ReportTicker(const base::Context& ctx, Duration period)
    : ctx_(base::Context::WithCancel(ctx)), thread_([this, period] { run(period); }) {}

ReportTicker::~ReportTicker() {
  // Cancelling comes first: it ends the loop in run, which join waits for.
  ctx_.Cancel();
  thread_.join();
}

void ReportTicker::run(Duration period) {
  base::Ticker ticker(period);
  while (ticker.Wait(ctx_)) {
    const std::lock_guard lock(mu_);
    for (auto& [id, report] : reports_)
      report();
  }
}

ReportTicker::Registration ReportTicker::Add(std::function<void()> report) {
  const std::lock_guard lock(mu_);
  const std::uint64_t id = nextID_++;
  reports_.emplace(id, std::move(report));
  return Registration(this, id);
}

// Clearing the source's pointer makes its destructor's Stop do nothing, so the report stays
// registered.
ReportTicker::Registration::Registration(Registration&& other) noexcept
    : ticker_(std::exchange(other.ticker_, nullptr)), id_(other.id_) {}

void ReportTicker::Registration::Stop() {
  if (ticker_ == nullptr)
    return;
  const std::lock_guard lock(ticker_->mu_);
  ticker_->reports_.erase(id_);
  ticker_ = nullptr;
}

}  // namespace s3
