// Runs the real program, as a user would start it, and reads what it prints.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace {

using namespace std::chrono_literals;

// Runs the program as a child process and collects its standard output through a pipe. The waiting
// methods all pull data through readSome, which adds complete lines to lines_, so lines() holds
// only what some wait has already read. Call Stop or Wait before checking the full output. The
// object owns the child and the read end of the pipe, and a child that hasn't been reaped is
// killed when the object goes away.
class Program {
 public:
  // Starts the program in `dir` with exactly `env` and the arguments `args`.
  Program(const std::string& dir, std::vector<std::string> env,
          std::vector<std::string> args = {}) {
    // O_CLOEXEC closes both pipe ends when the child executes the program, but the copy dup2 puts
    // on standard output stays open. With the parent's write end closed as well, the read end
    // reports the end of output once the child is gone.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      // _exit rather than exit: the forked copy must not run the test process's exit handlers or
      // flush its buffers a second time.
      if (::chdir(dir.c_str()) != 0)
        ::_exit(127);
      // execve takes arrays of pointers that end in a null pointer. They point into the strings of
      // `env` and `args`, so those must stay unchanged until the call.
      std::vector<char*> envp;
      for (auto& e : env)
        envp.push_back(e.data());
      envp.push_back(nullptr);
      std::vector<char*> argv = {const_cast<char*>(TARNWICK_BINARY)};
      for (auto& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execve(TARNWICK_BINARY, argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }

  ~Program() {
    // Once waitpid has reaped the child, its process number may belong to another process, so it
    // must not be signalled again.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
      ::close(out_);
  }

  // Reads lines until one equals `line` (true) or the output ends or 10 s pass (false).
  bool WaitForLine(const std::string& line) {
    return waitFor([&](const std::string& l) { return l == line; }).has_value();
  }

  // Reads lines until one starts with `prefix` and returns it; nothing when the output ends or
  // 10 s pass first.
  std::optional<std::string> WaitForLineStartingWith(const std::string& prefix) {
    return waitFor([&](const std::string& l) { return l.starts_with(prefix); });
  }

  // Sends `signal`, reads the rest of the output and returns the exit status (-1 on a time-out).
  int Stop(int signal) {
    ::kill(pid_, signal);
    return Wait();
  }

  // Reads the rest of the output and returns the exit status (-1 on a time-out).
  int Wait() {
    // The output is drained before the exit status is asked for, as a child blocked on a full pipe
    // would never exit. Draining gets up to 10 s, and then 100 tries of 50 ms give the exit about
    // 5 s more.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!ended_ && std::chrono::steady_clock::now() < until)
      readSome(100);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A child killed by a signal has no exit status and also yields -1, so a test that expects
        // 0 proves an orderly close.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(50'000);
    }
    return -1;
  }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  template <class Match>
  std::optional<std::string> waitFor(Match match) {
    // One deadline covers the whole search, however many reads it takes.
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The search starts at the first line ever read, so a line that arrived during an earlier wait
    // is still found. New data is read only when the known lines are used up.
    for (std::size_t seen = 0;; ++seen) {
      while (seen == lines_.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left <= 0ms || !readSome(static_cast<int>(left.count())))
          return std::nullopt;
      }
      if (match(lines_[seen]))
        return lines_[seen];
    }
  }

  // Returns true when bytes arrived, even if they complete no line, which is why waitFor calls it
  // in a loop. A time-out returns false without setting ended_, so Wait can try again.
  bool readSome(int timeout_ms) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0)
      return false;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) {
      ended_ = n == 0;
      return false;
    }
    partial_.append(buf, static_cast<std::size_t>(n));
    // A read may end in the middle of a line. After "one\ntwo\nthr", lines_ gains "one" and "two",
    // and "thr" waits in partial_ for its line break.
    for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  // Set once waitpid has collected the child, so the destructor leaves it alone.
  bool exited_ = false;
  bool ended_ = false;  // the output reached its end
  std::string partial_;
  std::vector<std::string> lines_;
};

// The lines of `want` appear in `lines` in this order (other lines may come between).
void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  auto at = lines.begin();
  for (const auto& line : want) {
    at = std::find(at, lines.end(), line);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << line;
  }
}

TEST(MainTest, StartsFromTheEnvFileOfTheWorkingDirectoryAndClosesOnCtrlC) {
  support::TempDir dir;
  dir.WriteFile(".env",
                "API_BASE_URL=http://127.0.0.1:5/x\nQUILLMERE_DEBUG=true\n"
                "AUTH0_DOMAIN=id.test\nTARNWICK_WORKERS=3\nLD_PRELOAD=/nowhere/planted.so\n"
                "GTK_MODULES=planted\n");
  // These two entries are the child's whole environment. The domain is also in the .env file, and
  // the value given here must win.
  Program program(dir.path(), {"HOME=" + dir.path(), "AUTH0_DOMAIN=from-user.test"});
  ASSERT_TRUE(program.WaitForLine("App starting up with API base URL: http://127.0.0.1:5/x"));
  // The signal waits until the startup line has been seen, so the log below covers both a full
  // start and an orderly close.
  EXPECT_EQ(program.Stop(SIGINT), 0);
  expectInOrder(program.lines(), {
                                     "Warning: .env: ignored GTK_MODULES, LD_PRELOAD: not settings "
                                     "of this program",
                                     "Debug mode: true",
                                     "Loaded configuration for 'development' mode",
                                     "Using Auth Domain: from-user.test",
                                     "Using API Base URL: http://127.0.0.1:5/x",
                                     "Initialized parallel manager with 3 workers",
                                     "OnBeforeClose: No active transfers, allowing close",
                                     "App shutting down, closed parallel manager.",
                                 });
}

TEST(MainTest, WithNothingSetItIsAProductionRunAgainstTheLocalServer) {
  support::TempDir dir;
  Program program(dir.path(), {"HOME=" + dir.path()});
  ASSERT_TRUE(program.WaitForLine("App starting up with API base URL: http://localhost:3000"));
  EXPECT_EQ(program.Stop(SIGTERM), 0);
  std::string path = TARNWICK_BINARY;
  std::transform(path.begin(), path.end(), path.begin(), ::tolower);
  // The folder the binary was built in can itself switch debug mode on. A path such as
  // /out/Debug/tarnwick contains "debug" once lowered, so the expected lines depend on it.
  const bool debug_path =
      path.find("debug") != std::string::npos || path.find("_d") != std::string::npos;
  expectInOrder(program.lines(),
                {
                    "No .env file found or failed to load: open .env: no such file or directory",
                    debug_path ? "Debug mode: true" : "Debug mode: false",
                    debug_path ? "Loaded configuration for 'development' mode"
                               : "Loaded configuration for 'production' mode",
                    "Using API Base URL: http://localhost:3000",
                    "App shutting down, closed parallel manager.",
                });
  // Without a display the page is served to a browser instead of a window.
  EXPECT_TRUE(std::any_of(program.lines().begin(), program.lines().end(), [](const auto& line) {
    return line.starts_with("Tarnwick UI: http://127.0.0.1:");
  }));
}

// A port that was free a moment ago.
int freePort() {
  // The address is zeroed, so the socket binds to port 0 and the kernel picks a free port, which
  // getsockname reads back. The socket is closed so that the program can bind the same port.
  // Returns -1 if either call fails.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = -1;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), size) == 0 &&
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(sock);
  return port;
}

TEST(MainTest, TheBridgeServesThePageAndBothBoundObjectsOnTheChosenPort) {
  support::TempDir dir;
  const int port = freePort();
  ASSERT_GT(port, 0);
  Program program(dir.path(), {"HOME=" + dir.path()}, {"--bridge=" + std::to_string(port)});
  const std::string prefix = "Tarnwick UI: http://127.0.0.1:" + std::to_string(port) + "/#token=";
  const std::optional<std::string> line = program.WaitForLineStartingWith(prefix);
  ASSERT_TRUE(line.has_value());
  // The token follows the prefix in the printed address, and the call to Greet below sends it back
  // in a header.
  const std::string token = line->substr(prefix.size());

  httplib::Client browser("127.0.0.1", port);
  const auto page = browser.Get("/dashboard");
  // The result is empty when the request itself failed, so this must hold before the status and
  // body are read.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(R"(<script src="/tarnwick/bridge.js"></script>)"), std::string::npos);
  const auto script = browser.Get("/tarnwick/bridge.js");
  ASSERT_TRUE(script);
  EXPECT_NE(script->body.find(R"("ProjectAPI":{"GetProjects":{)"), std::string::npos);
  // The path names the bound object and its method, and the body holds the arguments as a JSON
  // array.
  const auto greeting = browser.Post("/call/App/Greet", {{"X-Tarnwick-Token", token}}, R"(["Ann"])",
                                     "application/json");
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->body, R"({"result":"Hello Ann, It's show time!"})");

  EXPECT_EQ(program.Stop(SIGTERM), 0);
  expectInOrder(program.lines(), {"OnBeforeClose: No active transfers, allowing close",
                                  "App shutting down, closed parallel manager."});
}

TEST(MainTest, HelpPrintsTheUsage) {
  support::TempDir dir;
  Program program(dir.path(), {"HOME=" + dir.path()}, {"--help"});
  // Wait is enough here, as the program must end by itself. The absent "Debug mode:" line shows
  // that it stops before the normal startup.
  EXPECT_EQ(program.Wait(), 0);
  ASSERT_FALSE(program.lines().empty());
  EXPECT_EQ(program.lines().front(), "Usage: tarnwick [--bridge[=PORT]]");
  EXPECT_TRUE(std::none_of(program.lines().begin(), program.lines().end(),
                           [](const auto& l) { return l.starts_with("Debug mode:"); }));
}

}  // namespace
