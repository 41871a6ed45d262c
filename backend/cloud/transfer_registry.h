#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/credentials.h"
#include "base/context.h"

namespace cloud {

enum class TransferKind { kUpload, kDownload };

// Where a transfer is in its life. Starting: the session exists, the storage work has not begun.
// Running: the storage work runs. Finishing: the storage work has ended and the session's last
// steps run (an upload's completion on the service and its folder records; a download's last
// event). Ended: completed, failed or cancelled, and its last event is out or on its way.
enum class TransferPhase { kStarting, kRunning, kFinishing, kEnded };

// How a user's cancel found the transfer.
enum class CancelStart {
  kBegun,      // starting or running: the cancel is being decided (see TransferRecord)
  kFinishing,  // the storage work has ended: too late to cancel
  kEnded,      // it ended already
};

// What the progress tracker keeps of a transfer to tell the page: an upload's speed estimate and
// a download's start time. Guarded by the tracker's lock, read and written by the tracker alone.
struct TrackerState {
  std::chrono::steady_clock::time_point StartTime;
  std::chrono::steady_clock::time_point LastUpdateTime;  // last speed update
  std::int64_t LastUpdateBytes = 0;                      // bytes done at LastUpdateTime
  double SmoothedSpeed = 0;                              // bytes per second
  bool DownloadStarted = false;                          // "download:started" recorded StartTime
};

// Everything the program keeps of one upload or download session, in one place: its identity,
// its token, its credentials, its counters and its phase. The coordinator, the cancel operations
// and the progress tracker all read this record; none keeps a copy of it.
//
// Threads: every member may be called from any thread. The counters are atomic; the phase and
// the credentials are under the record's lock; `tracker` is under the tracker's lock.
// Lock order: the record's lock, then the tracker's, then the registry's; the record's lock is
// held while a transfer's last event goes out, so that a cancel sees a transfer either before its
// end or ended.
//
// Cancelling an upload takes the service's word: BeginCancel marks the decision as pending, and
// until DecideCancel the transfer can neither start finishing nor end, so a cancel the service
// accepted is never overtaken by the upload completing. Those waits last one service request,
// which has its own time-outs.
class TransferRecord {
 public:
  // `token` is the transfer's own: cancelling it stops the transfer.
  TransferRecord(TransferKind kind, std::string sessionID, std::string projectID,
                 base::Context token);
  TransferRecord(const TransferRecord&) = delete;
  TransferRecord& operator=(const TransferRecord&) = delete;

  const TransferKind kind;
  const std::string sessionID;
  const std::string projectID;
  const base::Context token;

  // Bytes and files done and in all, as the transfer last reported them.
  std::atomic<std::int64_t> bytesDone{0};
  std::atomic<std::int64_t> bytesTotal{0};
  std::atomic<std::int64_t> filesTotal{0};

  TrackerState tracker;

  void SetCredentials(std::shared_ptr<const api::S3Credentials> credentials);
  std::shared_ptr<const api::S3Credentials> Credentials() const;

  // Runs `fn` under the record's lock unless the transfer has ended.
  void IfNotEnded(const std::function<void()>& fn);
  // Starting → running; false when the transfer has ended.
  bool Run();
  // Starting or running → finishing once a pending cancel is decided; false when the transfer has
  // ended (a cancel was accepted).
  bool Finish();
  // Ends the transfer and runs `lastEvent` (may be empty) under the record's lock, once a pending
  // cancel is decided; false, and nothing run, when it had ended already.
  bool End(const std::function<void()>& lastEvent);
  // An upload's cancel: waits for another pending cancel, then says how it found the transfer.
  CancelStart BeginCancel();
  // Decides the cancel BeginCancel began: accepted ends the transfer, runs `lastEvent` under the
  // record's lock and cancels the token; refused leaves the transfer as it was.
  void DecideCancel(bool accepted, const std::function<void()>& lastEvent);
  // A download's cancel: cancels the token the first time it is asked while the transfer is
  // starting or running, and says whether it did.
  bool CancelIfRunning();

 private:
  // Waits while a cancel is pending; mu_ held through `lock`.
  void awaitCancelDecision(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mu_;
  std::condition_variable decided_;
  TransferPhase phase_ = TransferPhase::kStarting;
  bool cancelPending_ = false;
  bool cancelledByUser_ = false;  // CancelIfRunning did
  std::shared_ptr<const api::S3Credentials> credentials_;
};

// The transfers of one coordinator by session ID, one record each. A record stays here from its
// session's start until its last event has gone out to the page; whoever still works with it
// after that (a transfer's task winding down) holds it through its shared pointer.
//
// Threads: every member may be called from any thread; the registry's lock is taken last and held
// only while the table is read or changed.
class TransferRegistry {
 public:
  using Record = std::shared_ptr<TransferRecord>;

  // Adds a record, replacing any of the same session ID, and returns it.
  Record Add(TransferKind kind, std::string sessionID, std::string projectID, base::Context token);
  // The record of the session, of the given kind; null when there is none.
  Record Find(std::string_view sessionID, TransferKind kind) const;
  // Removes `record` if it is still the session's.
  void Remove(const Record& record);
  // The records of one kind, in session ID order.
  std::vector<Record> All(TransferKind kind) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Record, std::less<>> records_;
};

}  // namespace cloud
