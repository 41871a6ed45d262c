#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/tls_fixture.h"

namespace support {

// An identity provider for tests: HTTPS on 127.0.0.1 with a throw-away CA, answering the
// device-code and token requests from scripts and recording what it was sent. Thread-safe.
class ScriptedIdp {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };
  struct Request {
    std::string content_type;
    std::string body;
  };

  ScriptedIdp();  // serving when built

  std::string domain() const;                              // "127.0.0.1:<port>"
  const std::string& ca_file() const { return ca_file_; }  // the CA's PEM file

  // Answers to the device-code requests, in order; the last one repeats.
  void ScriptDeviceCodes(std::vector<Answer> answers);
  // Answers to the token requests for `device_code`, in order; the last one repeats. A code
  // without a script gets 403 "invalid_grant".
  void ScriptTokens(const std::string& device_code, std::vector<Answer> answers);

  std::vector<Request> DeviceCodeRequests() const;
  std::vector<Request> TokenRequests() const;

 private:
  static Answer next(std::deque<Answer>& script);

  TestCertificates certs_;
  TempDir dir_;
  std::string ca_file_;
  mutable std::mutex mu_;
  std::deque<Answer> device_script_;
  std::map<std::string, std::deque<Answer>> token_scripts_;
  std::vector<Request> device_requests_;
  std::vector<Request> token_requests_;
  TestHttpServer server_;  // last: stopped before the scripts go
};

}  // namespace support
