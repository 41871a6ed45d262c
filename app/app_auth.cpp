// Sign-in: the device flow, its poll tasks, sign-out and the signed-in user's profile.
#include <fmt/format.h>

#include "app/app.h"
#include "app/browser_url.h"
#include "auth/auth.h"
#include "base/log.h"
#include "base/text.h"

namespace app {
namespace {

void emitEvent(shell::Shell* target, std::string_view name, const nlohmann::json& payload) {
  if (target != nullptr)
    target->Emit(name, payload);
}

}  // namespace

base::Result<std::string> App::DeviceLogin() {
  auto flow = auth::StartDeviceFlow(appContext_);
  if (!flow)
    return base::Fail(flow.error());
  {
    std::lock_guard lock(mu_);
    userCode_ = flow->UserCode;
  }
  OpenInBrowser(flow->VerificationURIComplete);
  const bool started = tasks_.Go([this, device_code = flow->DeviceCode](const base::Context& stop) {
    pollForToken(stop, device_code);
  });
  if (!started)
    return base::Fail("the application is shutting down");
  return flow->UserCode;
}

void App::pollForToken(const base::Context& stop, const std::string& device_code) {
  // The poll's own limit, not tied to the application: `stop` ends it early only in its pauses
  // and requests, when the application ends.
  const base::Context deadline =
      base::Context::WithTimeout(base::Context::Background(), signInTiming_.deadline);
  auto token = auth::PollToken(deadline, device_code,
                               {.interval = signInTiming_.interval,
                                .slow_down_step = signInTiming_.slow_down_step,
                                .max_backoff = signInTiming_.max_backoff,
                                .stop = stop});
  deadline.Cancel();  // releases the deadline's timer
  if (!token) {
    base::Log("Failed to get token: {}", token.error().message());
    if (!stop.Done())  // when the application is ending, no page is left to tell
      emitEvent(shell(), "auth:failed", token.error().message());
    return;
  }
  base::Log("Got access token:");
  {
    std::lock_guard lock(mu_);
    accessToken_ = *token;
    apiClient_->SetAuthToken(*token);
  }
  emitEvent(shell(), "auth:success", true);
}

void App::Logout() {
  {
    std::lock_guard lock(mu_);
    accessToken_.clear();
    apiClient_->SetAuthToken("");
  }
  emitEvent(shell(), "auth:logout", true);
  base::Log("Logged out");
}

void App::onTokenRefused(const std::string& refused_token) {
  {
    std::lock_guard lock(mu_);
    // Only the session that sent the token ends: a refusal that comes after a sign-out or a new
    // sign-in changes nothing, and of many requests refused at once only the first finds it.
    if (accessToken_.empty() || accessToken_ != refused_token)
      return;
    accessToken_.clear();
    apiClient_->SetAuthToken("");
  }
  base::Log("Session expired: signed out");
  emitEvent(shell(), kSessionExpiredEvent, true);
}

bool App::IsLoggedIn() const {
  std::lock_guard lock(mu_);
  return !accessToken_.empty();
}

base::Result<UserProfile> App::GetUserProfile() const {
  if (!IsLoggedIn())
    return base::Fail("not logged in");
  UserProfile profile;
  if (auto got = apiClient_->Get(appContext_, "/user/profile", profile); !got)
    return base::Fail(base::Wrap("failed to get user profile", got.error()));
  return profile;
}

std::string App::Greet(const std::string& name) const {
  return fmt::format("Hello {}, It's show time!", name);
}

void App::OpenInBrowser(const std::string& url) {
  if (!IsBrowserURL(url)) {
    base::Log("Refused to open {}: only http, https and mailto URLs are opened", base::Quote(url));
    return;
  }
  if (shell::Shell* s = shell())
    s->OpenURL(url);
}

}  // namespace app
