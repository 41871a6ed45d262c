// Self-update: the background check of start-up and the two bound operations.
#include "app/app.h"
#include "app/build_settings.h"
#include "base/log.h"

namespace app {

// Fields not set here, such as the first check's delay, keep the defaults of their structs.
UpdateOptions DefaultUpdateOptions() {
  const ReleaseSettings release = ApplyReleaseEnvironment(CompiledReleaseSettings());
  UpdateOptions options;
  options.owner = release.owner;
  options.repo = release.repo;
  options.updater.apiBaseURL = release.apiBaseURL;
  options.updater.publicKey = release.publicKey;
  return options;
}

// The copy made under the lock keeps the updater alive while the caller uses it unlocked. It is
// null when startUpdater made none.
std::shared_ptr<updater::Updater> App::updater() const {
  std::lock_guard lock(state_mu_);
  return updater_;
}

void App::emit(std::string_view name, const nlohmann::json& payload) const {
  if (shell::Shell* s = shell())
    s->Emit(name, payload);
}

// No updater results from an empty version, from "dev" or from a failed construction. That does
// not stop startup: a failure is only logged.
void App::startUpdater() {
  const std::string version = GetVersion();
  if (version.empty() || version == "dev")
    return;
  auto made = updater::New(version, updateOptions_.owner, updateOptions_.repo, kUpdateCheckInterval,
                           updateOptions_.updater);
  if (!made) {
    base::Log("Failed to initialize updater: {}", made.error().message());
    return;
  }
  {
    // The updater is built before the lock is taken, so state_mu_ covers just the pointer's
    // assignment.
    std::lock_guard lock(state_mu_);
    updater_ = std::move(*made);
  }
  tasks_.Go([this](const base::Context& stop) {
    // The check runs only when Sleep returns true; otherwise the task ends without asking the
    // release host.
    if (stop.Sleep(updateOptions_.checkDelay))
      checkForUpdatesBackground();
  });
}

void App::checkForUpdatesBackground() {
  // Uses the same operation as the page, but a failure goes to the log alone, since the user did
  // not ask for this check.
  auto info = CheckForUpdates();
  if (!info) {
    base::Log("Error checking for updates: {}", info.error().message());
    return;
  }
  if (info->Available) {
    emit("update:available", {{"version", info->Version},
                              {"releaseDate", info->ReleaseDate.FormatRFC3339()},
                              {"changelog", info->Changelog}});
  }
}

base::Result<updater::UpdateInfo> App::CheckForUpdates() {
  const std::shared_ptr<updater::Updater> u = updater();
  if (!u)
    return updater::UpdateInfo{};
  return u->CheckForUpdate(appContext_);
}

// Without an updater it returns before any event. Otherwise "update:downloading" comes first and
// one closing event follows; a failure reaches the page both as "update:error" and as the returned
// status.
base::Status App::ApplyUpdate() {
  const std::shared_ptr<updater::Updater> u = updater();
  if (!u)
    return base::Fail("updater not initialized");
  emit("update:downloading", true);
  if (auto applied = u->ApplyUpdate(appContext_); !applied) {
    emit("update:error", applied.error().message());
    return applied;
  }
  emit("update:complete", true);
  return {};
}

}  // namespace app
