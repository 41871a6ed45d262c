/*
 * Carries the application through its life as the shell's hooks call in, and answers questions on
 * transfers, closing and version. startup sets the shell pointer, the shared task manager, the
 * coordinator and the updater, in that order; shutdown cancels the application's token, waits for
 * the work under it and then drops the coordinator. In between, callers copy the coordinator
 * pointer under state_mu_ and use the copy unlocked. A null pointer, as before startup, counts as
 * no active transfers.
 */
#include "app/app.h"

#include <charconv>

#include "base/env.h"
#include "base/log.h"
#include "base/task_manager.h"
#include "cloud/api_client_adapter.h"

namespace app {

nlohmann::json TransferStatus::ToJson() const {
  return {{"activeUploads", ActiveUploads}, {"activeDownloads", ActiveDownloads}};
}

// tasks_ is built from appContext_, so the class must keep declaring appContext_ before it:
// members are built in declaration order.
App::App(std::shared_ptr<api::Client> api_client,
         std::shared_ptr<const diskspace::DiskSpaceService> disk_space_service, std::string version,
         cloud::CloudManagerOptions coordinator_options, SignInTiming sign_in_timing,
         UpdateOptions update_options)
    : apiClient_(std::move(api_client)),
      coordinatorOptions_(std::move(coordinator_options)),
      diskSpaceService_(std::move(disk_space_service)),
      version_(std::move(version)),
      updateOptions_(std::move(update_options)),
      appContext_(base::Context::WithCancel(base::Context::Background())),
      signInTiming_(sign_in_timing),
      tasks_(appContext_) {
  // Service requests end with the application, so that a silent service never holds up its end.
  apiClient_->BindContext(appContext_);
  apiClient_->OnUnauthorized(
      [this](const std::string& refused_token) { onTokenRefused(refused_token); });
}

App::~App() {
  // The client is shared and may outlive this object, so the handler that captured `this` is taken
  // out here.
  apiClient_->OnUnauthorized({});
  apiClient_->BindContext(base::Context::Background());
}

// "8" and "+8" give 8. "8x" stops at the x, "0" and "-3" are not positive and "99999999999"
// overflows an int, so each of these gives 100, as a missing value does.
int App::ParseWorkerCount(const std::optional<std::string>& value) {
  if (!value)
    return kDefaultWorkers;
  std::string_view text = *value;
  // std::from_chars accepts a minus sign but no plus sign, so one leading plus is dropped first.
  if (text.starts_with('+'))
    text.remove_prefix(1);
  int count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || count <= 0) {
    return kDefaultWorkers;
  }
  return count;
}

void App::startup(shell::Shell* shell) {
  shell_.store(shell);

  base::TaskManager::InitShared(ParseWorkerCount(base::GetEnv(kWorkersEnv)));
  base::Log("Initialized parallel manager with {} workers", base::TaskManager::Shared()->places());

  shellEvents_ = std::make_unique<ShellEvents>(*shell);
  auto coordinator = std::make_shared<cloud::CloudManager>(
      *shellEvents_, appContext_, std::make_shared<cloud::APIClientAdapter>(apiClient_),
      coordinatorOptions_);
  {
    std::lock_guard lock(state_mu_);
    cloudManager_ = std::move(coordinator);
  }
  // Called with state_mu_ released, because startUpdater locks it again and a std::mutex must not
  // be locked twice by one thread.
  startUpdater();

  base::Log("App starting up with API base URL: {}", apiClient_->GetBaseURL());
}

void App::shutdown(shell::Shell*) {
  // Transfers and background tasks see the token end and wind down; every one of them is waited
  // for before the coordinator they report to goes. The coordinator's own refresher and sync
  // scheduler end with it, before the shell goes after this hook.
  appContext_.Cancel();
  tasks_.Stop();
  if (base::TaskManager* manager = base::TaskManager::Shared()) {
    manager->WaitAll();
    manager->Close();
  }
  std::shared_ptr<cloud::CloudManager> coordinator;
  {
    // The move leaves cloudManager_ null for later callers. The reference is dropped after the
    // lock is released, so the coordinator's teardown does not run under state_mu_.
    std::lock_guard lock(state_mu_);
    coordinator = std::move(cloudManager_);
  }
  coordinator.reset();
  base::Log("App shutting down, closed parallel manager.");
}

std::shared_ptr<cloud::CloudManager> App::coordinator() const {
  std::lock_guard lock(state_mu_);
  return cloudManager_;
}

TransferStatus App::GetActiveTransferStatus() const {
  const std::shared_ptr<cloud::CloudManager> coordinator = this->coordinator();
  if (!coordinator)
    return {};
  return TransferStatus{coordinator->GetActiveTransferCount(), 0};
}

bool App::HasActiveTransfers() const {
  const TransferStatus status = GetActiveTransferStatus();
  return status.ActiveUploads > 0 || status.ActiveDownloads > 0;
}

// Returning true keeps the window open. With two uploads running, the event carries activeUploads
// 2 and activeDownloads 0; a null shell still refuses the close, only without the event.
bool App::OnBeforeClose(shell::Shell* shell) {
  if (!HasActiveTransfers()) {
    base::Log("OnBeforeClose: No active transfers, allowing close");
    return false;
  }
  const TransferStatus status = GetActiveTransferStatus();
  base::Log("OnBeforeClose: Active transfers detected - Uploads: {}, Downloads: {}",
            status.ActiveUploads, status.ActiveDownloads);
  if (shell != nullptr) {
    shell->Emit("app:beforeClose",
                {{"hasActiveTransfers", true}, {"transferStatus", status.ToJson()}});
  }
  return true;
}

void App::ForceClose() {
  if (shell::Shell* s = shell())
    s->ForceQuit();
}

void App::MinimizeToTray() {
  if (shell::Shell* s = shell())
    s->Hide();
}

// The updater is built from the version held at startup, so a later change shows in GetVersion but
// does not reach it.
void App::SetVersion(std::string version) {
  std::lock_guard lock(state_mu_);
  version_ = std::move(version);
}

std::string App::GetVersion() const {
  std::lock_guard lock(state_mu_);
  return version_;
}

}  // namespace app
