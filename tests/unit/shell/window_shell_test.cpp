// The real window on a display (Xvfb in the test run): a small page calls bound operations
// through the window's bridge, gets an event, and the window closes through its hooks.
#include "shell/window/window_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/binding.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Reports what it saw through Probe.Report; "Ready" once it listens for the event. The inline
// script and the evaluated text stand for a script slipped into the page: neither may run.
constexpr std::string_view kIndex = R"html(<!doctype html>
<script src="/tarnwick/bridge.js"></script>
<script>window.inlineRan = true;</script>
<script src="probe.js"></script>
)html";
constexpr std::string_view kProbe = R"js(
const t = window.tarnwick;
const seen = { kind: window.__TARNWICK_SHELL__.kind, address: location.href };
seen.inline = window.inlineRan === true;
try { seen.evaluated = eval("'ran'"); } catch (e) { seen.evaluated = e.name; }
t.runtime.EventsOn("probe:event", (payload) => t.Probe.Report(JSON.stringify({ event: payload })));
(async () => {
  seen.echo = await t.Probe.Echo("h\u00e9llo \u2028 </script>");
  seen.sum = await t.Probe.Add(40, 2);
  try { await t.Probe.Fail(); } catch (e) { seen.failed = e; }
  try { await t.Probe.Add("40", 2); } catch (e) { seen.unfit = e; }
  await t.Probe.Report(JSON.stringify(seen));
  await t.Probe.Ready();
})();
)js";

const base::PackedFile kWindowPage[] = {{"index.html", kIndex}, {"probe.js", kProbe}};

class Probe {
 public:
  std::string Echo(const std::string& text) const { return text; }
  int Add(int a, int b) const { return a + b; }
  base::Status Fail() const { return base::Fail("not logged in"); }
  void Report(const std::string& text) {
    std::lock_guard lock(mu);
    reports.push_back(json::parse(text));
    changed.notify_all();
  }
  // Called from a worker thread once the page listens: the event goes out from here.
  void Ready() { shell->Emit("probe:event", {{"percent", 75}}); }

  // Waits until `count` reports arrived; false after 30 s.
  bool WaitForReports(std::size_t count) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, 30s, [&] { return reports.size() >= count; });
  }

  Shell* shell = nullptr;
  std::mutex mu;
  std::condition_variable changed;
  std::vector<json> reports;  // guarded by mu
};

// Once started, waits for the page's reports, then asks to close twice: the first close is
// refused by the before-close hook.
class ProbeHooks : public Hooks {
 public:
  explicit ProbeHooks(Probe& probe) : probe_(probe) {}

  void startup(Shell* shell) override {
    record("startup");
    closer_ = std::thread([this, shell] {
      probe_.WaitForReports(2);
      shell->Quit();
      while (closeChecks_ < 1)
        std::this_thread::sleep_for(10ms);
      shell->Quit();
    });
  }
  void shutdown(Shell*) override {
    record("shutdown");
    closer_.join();
  }
  bool OnBeforeClose(Shell*) override {
    record("OnBeforeClose");
    return closeChecks_++ == 0;  // the first close is refused
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  void record(const std::string& hook) {
    std::lock_guard lock(mu_);
    calls_.push_back(hook);
  }
  Probe& probe_;
  std::thread closer_;
  std::atomic<int> closeChecks_{0};
  std::mutex mu_;
  std::vector<std::string> calls_;
};

TEST(WindowShellTest, ThePageCallsTheBoundObjectsAndHearsEvents) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "GTK and WebKit are not built for the sanitizers";
#endif
  if (!WindowShell::Available())
    GTEST_SKIP() << "no display (run under xvfb-run)";

  Probe probe;
  Registry registry;
  Binder(registry, "Probe", probe)
      .Bind("Echo", &Probe::Echo, {"text"})
      .Bind("Add", &Probe::Add, {"a", "b"})
      .Bind("Fail", &Probe::Fail)
      .Bind("Report", &Probe::Report, {"text"})
      .Bind("Ready", &Probe::Ready);
  ProbeHooks hooks(probe);
  WindowShell window(registry, kWindowPage);
  probe.shell = &window;
  // A page that never reports must not hold the test forever.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !done; ++i)
      std::this_thread::sleep_for(100ms);
    if (!done)
      window.ForceQuit();
  });
  WindowSettings settings{"Tarnwick", 640, 480, {27, 38, 54, 1}, false};
  const base::Status ran = window.Run(hooks, settings);
  done = true;
  watchdog.join();

  ASSERT_TRUE(ran.has_value());
  std::lock_guard lock(probe.mu);
  ASSERT_EQ(probe.reports.size(), 2u);
  const json seen = {{"kind", "window"},
                     {"address", "tarnwick://app/index.html"},
                     {"inline", false},
                     {"evaluated", "EvalError"},
                     {"echo", "h\u00e9llo \u2028 </script>"},
                     {"sum", 42},
                     {"failed", "not logged in"},
                     {"unfit",
                      "Probe.Add: argument 1 (a) must be an integer from -2147483648 to "
                      "2147483647, not a text"}};
  EXPECT_EQ(probe.reports[0], seen);
  EXPECT_EQ(probe.reports[1], json({{"event", {{"percent", 75}}}}));
  EXPECT_EQ(hooks.calls(),
            (std::vector<std::string>{"startup", "OnBeforeClose", "OnBeforeClose", "shutdown"}));
}

// Asks for a folder as soon as the page loads and is told the outcome once the window is gone.
class Picker {
 public:
  explicit Picker(Shell& shell) : shell_(shell) {}
  void Pick() {
    picking = true;
    auto picked = shell_.ChooseDirectory("Select folder to upload");
    std::lock_guard lock(mu);
    result = picked ? *picked : "error: " + picked.error().message();
  }

  std::atomic<bool> picking{false};
  std::mutex mu;
  std::string result;  // guarded by mu

 private:
  Shell& shell_;
};

class QuietHooks : public Hooks {
 public:
  void startup(Shell*) override {}
  void shutdown(Shell*) override {}
  bool OnBeforeClose(Shell*) override { return false; }
};

TEST(WindowShellTest, ClosingWithAFolderChooserOpenAnswersItsCaller) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "GTK and WebKit are not built for the sanitizers";
#endif
  if (!WindowShell::Available())
    GTEST_SKIP() << "no display (run under xvfb-run)";

  const base::PackedFile page[] = {{"index.html", R"(<script src="/tarnwick/bridge.js"></script>
                        <script src="pick.js"></script>)"},
                                   {"pick.js", "window.tarnwick.Picker.Pick();"}};
  Registry registry;
  WindowShell window(registry, page);
  Picker picker(window);
  Binder(registry, "Picker", picker).Bind("Pick", &Picker::Pick);
  QuietHooks hooks;
  std::thread closer([&] {
    for (int i = 0; i < 300 && !picker.picking; ++i)
      std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(1s);  // the chooser opens meanwhile
    window.ForceQuit();
  });
  const base::Status ran = window.Run(hooks, {"Tarnwick", 640, 480, {27, 38, 54, 255}, false});
  closer.join();
  ASSERT_TRUE(ran.has_value());
  EXPECT_TRUE(picker.picking);
  std::lock_guard lock(picker.mu);
  EXPECT_EQ(picker.result, "error: the window is closed");
}

}  // namespace
}  // namespace shell
