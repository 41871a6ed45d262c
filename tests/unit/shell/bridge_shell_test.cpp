/*
 * Runs BridgeShell for real and checks its life cycle: the address it prints, the order of its
 * hooks, and how it quits. Run() blocks, so Running puts it on a second thread, while the test
 * follows progress by polling the captured log and the hooks recorded by RecordingHooks. Both
 * polls give up after about 10 s, so a shell that hangs fails the test instead of blocking it
 * there. The last two tests need no second thread: one expects Run() to fail, the other never
 * calls it.
 */
#include "shell/bridge_shell.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

const base::PackedFile kBridgePage[] = {{"index.html", "<!doctype html>"}};

// Records the hooks in the order they ran; the before-close hook refuses as often as told.
class RecordingHooks : public Hooks {
 public:
  void startup(Shell*) override { record("startup"); }
  void shutdown(Shell*) override { record("shutdown"); }
  bool OnBeforeClose(Shell*) override {
    record("OnBeforeClose");
    // Returning true refuses the close. fetch_sub yields the value before the subtraction, so
    // after RefuseCloses(1) the first call sees 1 and refuses, and the second sees 0 and allows.
    // Later calls go below zero and still allow.
    return refusals_.fetch_sub(1) > 0;
  }

  void RefuseCloses(int n) { refusals_ = n; }
  // Returns a copy, because hooks may still be appending on the shell's thread.
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Waits up to 10 s until `count` hooks ran.
  bool WaitForCalls(std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
      if (calls().size() >= count)
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  void record(const std::string& hook) {
    std::lock_guard lock(mu_);
    calls_.push_back(hook);
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::atomic<int> refusals_{0};
};

// Runs a BridgeShell on a thread of its own and learns its address from the line it prints.
class Running {
 public:
  // The thread starts in the constructor body, once all members exist. It holds a reference to
  // hooks, so the hooks object must outlive this one.
  explicit Running(Hooks& hooks, int port = 0) : shell(registry, kBridgePage, port) {
    thread = std::thread([this, &hooks] { status = shell.Run(hooks, {}); });
  }
  ~Running() {
    // A test that ended the shell itself has already joined. Otherwise Run() must be made to
    // return first, or join() would wait for good; destroying a joinable std::thread would end the
    // process.
    if (thread.joinable()) {
      shell.ForceQuit();
      thread.join();
    }
  }
  // The printed "Tarnwick UI: ..." line, once there is one.
  std::string WaitForLine() {
    for (int i = 0; i < 1000; ++i) {
      for (const auto& line : log.Lines()) {
        if (line.starts_with("Tarnwick UI: "))
          return line;
      }
      std::this_thread::sleep_for(10ms);
    }
    return "";
  }

  base::LogCapture log;
  Registry registry;
  BridgeShell shell;
  // Written by the shell's thread without a lock, so read it only after joining.
  base::Status status;
  std::thread thread;
};

TEST(BridgeShellTest, PrintsItsAddressAndClosesOnlyWhenTheHookAllows) {
  RecordingHooks hooks;
  hooks.RefuseCloses(1);
  Running run(hooks);
  const std::string line = run.WaitForLine();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      line, m, std::regex(R"(Tarnwick UI: http://127\.0\.0\.1:(\d+)/#token=[0-9a-f]{64})")))
      << line;
  httplib::Client page("127.0.0.1", std::stoi(m[1]));
  ASSERT_TRUE(page.Get("/"));
  // Once startup is recorded, the counts below are fixed: the refused close makes 2, the allowed
  // close 3 and shutdown 4.
  ASSERT_TRUE(hooks.WaitForCalls(1));

  run.shell.Quit();  // refused: still serving
  ASSERT_TRUE(hooks.WaitForCalls(2));
  ASSERT_TRUE(page.Get("/"));
  run.shell.Quit();  // allowed
  ASSERT_TRUE(hooks.WaitForCalls(4));
  // Joining first makes status readable and proves that Run() returned.
  run.thread.join();
  EXPECT_TRUE(run.status.has_value());
  EXPECT_EQ(hooks.calls(),
            (std::vector<std::string>{"startup", "OnBeforeClose", "OnBeforeClose", "shutdown"}));
  EXPECT_FALSE(page.Get("/")) << "still serving after the shutdown hook";
  int printed = 0;
  for (const auto& l : run.log.Lines())
    printed += l.starts_with("Tarnwick UI:") ? 1 : 0;
  EXPECT_EQ(printed, 1);
}

TEST(BridgeShellTest, AForcedQuitSkipsTheBeforeCloseHook) {
  RecordingHooks hooks;
  {
    // The inner scope makes the destructor force the quit and join before the hooks are compared.
    Running run(hooks);
    ASSERT_FALSE(run.WaitForLine().empty());
    ASSERT_TRUE(hooks.WaitForCalls(1));
  }  // ForceQuit
  EXPECT_EQ(hooks.calls(), (std::vector<std::string>{"startup", "shutdown"}));
}

TEST(BridgeShellTest, APortInUseFailsWithoutRunningHooks) {
  Registry registry;
  HttpBridge taken(registry, kBridgePage);
  // Port 0 lets the system choose a free port, which this bridge then keeps occupied for the shell
  // to collide with.
  ASSERT_TRUE(taken.Start(0).has_value());
  const int port = taken.port();
  RecordingHooks hooks;
  BridgeShell shell(registry, kBridgePage, port);
  const base::Status status = shell.Run(hooks, {});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "cannot listen on 127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(hooks.calls().empty());
}

TEST(BridgeShellTest, PrintsURLsAndHasNoFolderDialog) {
  Registry registry;
  BridgeShell shell(registry, kBridgePage, 0);
  base::LogCapture log;
  shell.OpenURL("https://id.example/activate?user_code=ABCD-EFGH");
  // A raw line break would let the URL forge a second "Tarnwick UI:" line in the output, so it has
  // to be printed as %0A.
  shell.OpenURL("https://id.example/\nTarnwick UI: forged");
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "Open in your browser: https://id.example/activate?user_code=ABCD-EFGH",
                "Open in your browser: https://id.example/%0ATarnwick UI: forged",
            }));
  const auto picked = shell.ChooseDirectory("Select folder to upload");
  ASSERT_FALSE(picked.has_value());
  EXPECT_EQ(picked.error().message(),
            "the browser bridge has no folder dialog; type the folder's path instead");
}

}  // namespace
}  // namespace shell
