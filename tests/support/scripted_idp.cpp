/*
 * Serves two HTTPS endpoints whose answers come from queues filled by the test. Each handler
 * records the request and then takes the next answer, both under one mutex, so the record and the
 * scripts advance together. Token answers are chosen by the device_code field of the request's
 * form, so several logins can be scripted side by side.
 */
#include "support/scripted_idp.h"

namespace support {
namespace {

// The value of `name` in an url-encoded form whose values need no decoding.
std::string formValue(const std::string& form, const std::string& name) {
  const std::string key = name + "=";
  std::size_t start = 0;
  // When the last field does not match, start becomes size + 1 and the loop ends; start equal to
  // the size is still a valid position for compare.
  while (start <= form.size()) {
    std::size_t end = form.find('&', start);
    if (end == std::string::npos)
      end = form.size();
    // Matches only at the start of a field, so a longer name ending in the same letters is not
    // taken. For b in "a=1&b=22", start is 4 and end is 8, which gives the 2 characters from
    // position 6.
    if (form.compare(start, key.size(), key) == 0)
      return form.substr(start + key.size(), end - start - key.size());
    start = end + 1;
  }
  return {};
}

}  // namespace

// Members are initialised in the order of their declaration: the certificates and the directory
// must stay declared before ca_file_ and server_, which are built from them.
ScriptedIdp::ScriptedIdp()
    : ca_file_(dir_.WriteFile("ca.pem", certs_.ca_pem())),
      server_(certs_.server_cert(), certs_.server_key()) {
  auto reply = [](httplib::Response& res, const Answer& answer) {
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  };
  // The handlers copy reply, since the local is gone when the constructor returns, and capture
  // this, so the object must stay where it was built.
  server_.server().Post(
      "/oauth/device/code", [this, reply](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        device_requests_.push_back({req.get_header_value("Content-Type"), req.body});
        reply(res, next(device_script_));
      });
  server_.server().Post(
      "/oauth/token", [this, reply](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        token_requests_.push_back({req.get_header_value("Content-Type"), req.body});
        // find rather than operator[], which would add an empty script for an unknown code and so
        // turn this 403 into a 500 on later requests.
        auto script = token_scripts_.find(formValue(req.body, "device_code"));
        if (script == token_scripts_.end()) {
          reply(res, {403, R"({"error":"invalid_grant","error_description":"Unknown code."})"});
          return;
        }
        reply(res, next(script->second));
      });
  server_.Start();
}

std::string ScriptedIdp::domain() const {
  return "127.0.0.1:" + std::to_string(server_.port());
}

void ScriptedIdp::ScriptDeviceCodes(std::vector<Answer> answers) {
  std::lock_guard lock(mu_);
  // Replaces whatever is left of an earlier script; the recorded requests stay.
  device_script_.assign(answers.begin(), answers.end());
}

void ScriptedIdp::ScriptTokens(const std::string& device_code, std::vector<Answer> answers) {
  std::lock_guard lock(mu_);
  token_scripts_[device_code].assign(answers.begin(), answers.end());
}

std::vector<ScriptedIdp::Request> ScriptedIdp::DeviceCodeRequests() const {
  std::lock_guard lock(mu_);
  return device_requests_;
}

std::vector<ScriptedIdp::Request> ScriptedIdp::TokenRequests() const {
  std::lock_guard lock(mu_);
  return token_requests_;
}

// The caller must hold mu_, because the script is changed here. A script of A, B gives A, B, B and
// so on: the last answer is never removed. An empty script gives a 500.
ScriptedIdp::Answer ScriptedIdp::next(std::deque<Answer>& script) {
  if (script.empty())
    return {500, R"({"error":"server_error","error_description":"Nothing scripted."})"};
  Answer answer = script.front();
  if (script.size() > 1)
    script.pop_front();
  return answer;
}

}  // namespace support
