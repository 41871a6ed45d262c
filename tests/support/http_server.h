#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace support {

// An httplib::Server on 127.0.0.1 with a free port chosen by the OS, run on its own thread.
// Register handlers on server() before Start(); the destructor stops the server and joins.
//
// Idle keep-alive connections are dropped by the server after one second, so that stopping it
// never waits long for a client that keeps its connections open. A handler that blocks must be
// released before the destructor runs.
class TestHttpServer {
 public:
  TestHttpServer();
  // Serves HTTPS with `cert` and `key` instead (the server takes its own references).
  TestHttpServer(X509* cert, EVP_PKEY* key);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  httplib::Server& server() { return *server_; }
  void Start();  // returns once the server accepts connections
  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:<port>" (or "https://...")

  // TCP connections accepted so far: fewer than requests when clients reuse connections.
  int accepted_connections() const { return accepted_.load(); }

 private:
  // Shared set-up of both constructors.
  void configure();

  std::unique_ptr<httplib::Server> server_;
  bool tls_;
  int port_ = -1;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace support
