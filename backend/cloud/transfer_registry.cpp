/*
 * Keeps the state of each transfer and the table that finds transfers by session. Run, Finish and
 * End move a transfer forward and refuse once it has ended, so its last event goes out once. An
 * upload's cancel comes in two halves, BeginCancel and DecideCancel, and Finish and End block in
 * between; a download's cancel is the single step CancelIfRunning. A BeginCancel that returns
 * kBegun must be followed by DecideCancel, or those waits never finish.
 */
#include "cloud/transfer_registry.h"

#include <utility>

namespace cloud {

TransferRecord::TransferRecord(TransferKind transferKind, std::string session, std::string project,
                               base::Context own)
    : kind(transferKind),
      sessionID(std::move(session)),
      projectID(std::move(project)),
      token(std::move(own)) {}

void TransferRecord::SetCredentials(std::shared_ptr<const api::S3Credentials> credentials) {
  const std::lock_guard lock(mu_);
  credentials_ = std::move(credentials);
}

std::shared_ptr<const api::S3Credentials> TransferRecord::Credentials() const {
  const std::lock_guard lock(mu_);
  return credentials_;
}

// `fn` runs with mu_ held, and mu_ is not recursive, so it must not call this record's locking
// methods. The same holds for `lastEvent` in End and DecideCancel.
void TransferRecord::IfNotEnded(const std::function<void()>& fn) {
  const std::lock_guard lock(mu_);
  if (phase_ != TransferPhase::kEnded)
    fn();
}

// Does not wait for a pending cancel: BeginCancel treats starting and running alike, so this step
// cannot upset the decision.
bool TransferRecord::Run() {
  const std::lock_guard lock(mu_);
  if (phase_ == TransferPhase::kEnded)
    return false;
  phase_ = TransferPhase::kRunning;
  return true;
}

bool TransferRecord::Finish() {
  std::unique_lock lock(mu_);
  // The wait must come before the phase check, because an accepted cancel sets the phase to ended
  // while this call sleeps.
  awaitCancelDecision(lock);
  if (phase_ == TransferPhase::kEnded)
    return false;
  phase_ = TransferPhase::kFinishing;
  return true;
}

bool TransferRecord::End(const std::function<void()>& lastEvent) {
  std::unique_lock lock(mu_);
  awaitCancelDecision(lock);
  if (phase_ == TransferPhase::kEnded)
    return false;
  phase_ = TransferPhase::kEnded;
  if (lastEvent)
    lastEvent();
  return true;
}

CancelStart TransferRecord::BeginCancel() {
  std::unique_lock lock(mu_);
  // A second cancel sleeps here until the first is decided, then finds the transfer ended if that
  // one was accepted, or may begin its own if it was refused.
  awaitCancelDecision(lock);
  switch (phase_) {
    case TransferPhase::kStarting:
    case TransferPhase::kRunning:
      // The phase is left alone until the decision, so a refusal has nothing to restore.
      cancelPending_ = true;
      return CancelStart::kBegun;
    case TransferPhase::kFinishing:
      return CancelStart::kFinishing;
    case TransferPhase::kEnded:
      break;
  }
  return CancelStart::kEnded;
}

void TransferRecord::DecideCancel(bool accepted, const std::function<void()>& lastEvent) {
  {
    const std::lock_guard lock(mu_);
    cancelPending_ = false;
    if (accepted) {
      phase_ = TransferPhase::kEnded;
      if (lastEvent)
        lastEvent();
    }
  }
  // Finish, End and further cancels may all be waiting, so all are woken.
  decided_.notify_all();
  // Outside the lock: the token's cancel runs the engine's own cancel handlers.
  if (accepted)
    token.Cancel();
}

// Leaves the phase as it is, so End can still succeed afterwards and send the last event.
bool TransferRecord::CancelIfRunning() {
  {
    const std::lock_guard lock(mu_);
    const bool running = phase_ == TransferPhase::kStarting || phase_ == TransferPhase::kRunning;
    if (!running || cancelledByUser_)
      return false;
    cancelledByUser_ = true;
  }
  token.Cancel();
  return true;
}

void TransferRecord::awaitCancelDecision(std::unique_lock<std::mutex>& lock) {
  // A cancel's decision waits on one service request, which has its own time-outs.
  decided_.wait(lock, [this] { return !cancelPending_; });
}

TransferRegistry::Record TransferRegistry::Add(TransferKind kind, std::string sessionID,
                                               std::string projectID, base::Context token) {
  // The ID is copied here because the original is moved into the table's key below.
  auto record =
      std::make_shared<TransferRecord>(kind, sessionID, std::move(projectID), std::move(token));
  const std::lock_guard lock(mu_);
  records_.insert_or_assign(std::move(sessionID), record);
  return record;
}

TransferRegistry::Record TransferRegistry::Find(std::string_view sessionID,
                                                TransferKind kind) const {
  const std::lock_guard lock(mu_);
  const auto it = records_.find(sessionID);
  if (it == records_.end() || it->second->kind != kind)
    return nullptr;
  return it->second;
}

void TransferRegistry::Remove(const Record& record) {
  const std::lock_guard lock(mu_);
  // Compares pointers as well as the ID: if Add has put a new record under the same session, a
  // late Remove of the old one leaves the new one in place.
  if (const auto it = records_.find(record->sessionID);
      it != records_.end() && it->second == record) {
    records_.erase(it);
  }
}

std::vector<TransferRegistry::Record> TransferRegistry::All(TransferKind kind) const {
  const std::lock_guard lock(mu_);
  std::vector<Record> found;
  for (const auto& [sessionID, record] : records_) {
    if (record->kind == kind)
      found.push_back(record);
  }
  return found;
}

}  // namespace cloud
