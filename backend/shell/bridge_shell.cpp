/*
 * Runs the program behind an HTTP bridge while the thread that called Run sleeps until someone
 * wants to close. Signals and the quit methods leave their wish in one pending slot under a mutex,
 * and Run alone takes it out and decides.
 */
#include "shell/bridge_shell.h"

#include <fmt/format.h>

#include <thread>

#include "base/log.h"
#include "shell/close_signals.h"

namespace shell {
namespace {

// The URL as one line of text: control characters (which could start a line of their own) are
// percent-encoded.
std::string printable(std::string_view url) {
  std::string out;
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // A newline becomes %0A, while bytes from 0x80 up pass through, which keeps UTF-8 text
    // readable.
    if (byte < 0x20 || byte == 0x7f)
      out += fmt::format("%{:02X}", byte);
    else
      out += c;
  }
  return out;
}

}  // namespace

BridgeShell::BridgeShell(const Registry& registry, std::span<const base::PackedFile> page, int port)
    : bridge_(registry, page), port_(port) {}

base::Status BridgeShell::Run(Hooks& hooks, const WindowSettings&) {
  // Before any thread of ours starts, so that none of them takes the signals.
  auto signals = CloseSignals::Watch([this] { Quit(); });
  if (!signals)
    return base::Fail(signals.error());
  // Tried before the startup thread exists, so a failure can return with no thread to join;
  // leaving also destroys `signals`, which puts the old handlers back.
  if (auto started = bridge_.Start(port_); !started)
    return started;
  base::Log("Tarnwick UI: {}", bridge_.URL());

  std::thread startup([this, &hooks] { hooks.startup(this); });
  for (;;) {
    Request r;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return pending_ != Request::kNone; });
      // Emptying the slot makes a refused close wait for a fresh request. The lock is released
      // before the hook runs, so the hook may itself call Quit or ForceQuit.
      r = std::exchange(pending_, Request::kNone);
    }
    if (r == Request::kForceQuit || !hooks.OnBeforeClose(this))
      break;
  }
  bridge_.Stop();
  // The startup hook has to finish before the shutdown hook begins.
  startup.join();
  hooks.shutdown(this);
  return {};
}

void BridgeShell::request(Request r) {
  std::lock_guard lock(mu_);
  // A plain quit that comes later must not weaken a forced one still waiting.
  if (pending_ != Request::kForceQuit)
    pending_ = r;
  cv_.notify_all();
}

void BridgeShell::Emit(std::string_view name, const nlohmann::json& payload) {
  bridge_.Emit(name, payload);
}

void BridgeShell::OpenURL(const std::string& url) {
  base::Log("Open in your browser: {}", printable(url));
}

base::Result<std::string> BridgeShell::ChooseDirectory(const std::string&) {
  return base::Fail(kNoFolderDialog);
}

void BridgeShell::Quit() {
  request(Request::kQuit);
}

void BridgeShell::ForceQuit() {
  request(Request::kForceQuit);
}

void BridgeShell::Hide() {}

}  // namespace shell
