#include "support/http_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace support {
namespace {

using namespace std::chrono_literals;

// Enough workers for the concurrent tests plus the idle keep-alive connections they leave.
constexpr std::size_t kWorkerThreads = 16;

// httplib hands every accepted connection to its task queue; counting there counts connections.
class CountingTaskQueue : public httplib::TaskQueue {
 public:
  explicit CountingTaskQueue(std::atomic<int>& accepted)
      : pool_(kWorkerThreads), accepted_(accepted) {}
  void enqueue(std::function<void()> fn) override {
    ++accepted_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<int>& accepted_;
};

}  // namespace

#if defined(__SANITIZE_THREAD__)
// The system's httplib is not built for ThreadSanitizer, which then misses the synchronisation
// inside it (its function-local statics, for one) and reports races between its worker threads
// that are not there.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n";
}
#endif

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()), tls_(false) {
  configure();
}

TestHttpServer::TestHttpServer(X509* cert, EVP_PKEY* key)
    : server_(std::make_unique<httplib::SSLServer>(cert, key)), tls_(true) {
  EXPECT_TRUE(server_->is_valid()) << "the TLS server rejected its certificate or key";
  configure();
}

void TestHttpServer::configure() {
  server_->new_task_queue = [this] { return new CountingTaskQueue(accepted_); };
  server_->set_keep_alive_timeout(1);
  // Without it a response written in two pieces waits for the client's delayed ACK (~40 ms).
  server_->set_tcp_nodelay(true);
}

TestHttpServer::~TestHttpServer() {
  if (!thread_.joinable())
    return;
  server_->stop();
  thread_.join();
}

void TestHttpServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    ADD_FAILURE() << "the test server cannot bind to 127.0.0.1";
    return;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket listens already; waiting for the accept loop makes a later stop() take effect.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "the test server did not start";
      return;
    }
    std::this_thread::sleep_for(1ms);
  }
}

std::string TestHttpServer::url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

}  // namespace support
