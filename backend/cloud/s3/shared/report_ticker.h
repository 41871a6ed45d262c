#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/context.h"

namespace s3 {

// Makes a transfer's reports on a thread of its own. The transport's event-loop thread moves the
// bytes of every transfer of the process and must never wait, so the readers and writers it calls
// only add to atomic counters; the reports made from those counters (callbacks that reach the
// page, log lines) run here, every `period`, one registered report after another. Whoever
// registered a report stops it once the transfer is over and makes the last one itself, so that
// the totals come out exact.
//
// Threads: Add and Registration::Stop may be called from any thread but the ticker's own. The
// reports run on the ticker's thread under its lock: a report may be slow (the bytes keep moving
// meanwhile), but while it runs no other report of this ticker runs, and a Stop waits for it.
// A report must not add or stop registrations of its own ticker.
//
// Cancellation and lifetime: the thread runs from construction until destruction or until `ctx`
// is done, whichever comes first. The ticker must outlive its registrations.
class ReportTicker {
 public:
  using Duration = std::chrono::steady_clock::duration;

  ReportTicker(const base::Context& ctx, Duration period);
  ~ReportTicker();
  ReportTicker(const ReportTicker&) = delete;
  ReportTicker& operator=(const ReportTicker&) = delete;

  // One registered report: it runs on each tick until Stop or destruction.
  class Registration {
   public:
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&&) = delete;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { Stop(); }

    // No further run of the report starts; waits for one that is running. Idempotent.
    void Stop();

   private:
    friend class ReportTicker;
    Registration(ReportTicker* ticker, std::uint64_t id) : ticker_(ticker), id_(id) {}
    ReportTicker* ticker_;
    std::uint64_t id_;
  };

  [[nodiscard]] Registration Add(std::function<void()> report);

 private:
  void run(Duration period);

  const base::Context ctx_;
  std::mutex mu_;  // guards the fields below; held while the reports run
  std::map<std::uint64_t, std::function<void()>> reports_;
  std::uint64_t nextID_ = 0;
  std::thread thread_;  // last: starts once the fields above are ready
};

}  // namespace s3
