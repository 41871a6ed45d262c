/*
 * Drives the devstack's up and down scripts through the shell and keeps what up leaves in a
 * temporary directory. Start fills settings_ from the env file, then storage_ from the log, and
 * the destructor hands the same env file to down. A non-empty settings_ stands for a running
 * devstack, so it decides whether down runs at all.
 */
#include "support/devstack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "base/dotenv.h"
#include "base/read_file.h"

namespace support {
namespace {

std::string shellQuoted(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

bool Devstack::Start() {
  return Start("s3rver");
}

bool Devstack::Start(const std::string& storage_kind) {
  data_ = std::make_unique<TempDir>();
  env_file_ = data_->path() + "/env";
  const std::string devstack = std::string(TARNWICK_SOURCE_DIR) + "/devstack";
  const std::string command =
      shellQuoted(devstack + "/up") + " --detach --storage " + shellQuoted(storage_kind) +
      " --api-port 0 --idp-port 0 --storage-port 0 --release-port 0 --data " +
      shellQuoted(data_->path() + "/data") + " --env-file " + shellQuoted(env_file_) + " > " +
      shellQuoted(data_->path() + "/up.log") + " 2>&1";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "devstack/up failed:\n"
                  << base::ReadFile(data_->path() + "/up.log").value_or("(no log)");
    return false;
  }
  auto text = base::ReadFile(env_file_);
  // A failed read becomes a failed parse result, so the one check below reports both kinds of
  // error.
  auto parsed = text ? base::ParseDotEnv(*text) : base::Fail(text.error());
  if (!parsed) {
    ADD_FAILURE() << "cannot read the devstack's settings: " << parsed.error().message();
    return false;
  }
  settings_ = std::move(*parsed);
  const std::string log = base::ReadFile(data_->path() + "/data/devstack.log").value_or("");
  const std::regex storage_line(
      R"(# storage \([a-z0-9]+\): (\S+) region (\S+), keys ([^/\s]+)/(\S+))");
  // Without a matching line storage_ stays empty and Start still succeeds. The key ID stops at the
  // first slash, so "keys ab/c/d" gives "ab" and "c/d".
  if (std::smatch match; std::regex_search(log, match, storage_line))
    storage_ = {match[1], match[2], match[3], match[4]};
  return true;
}

std::string Devstack::Get(const std::string& key) const {
  auto it = settings_.find(key);
  return it == settings_.end() ? std::string() : it->second;
}

Devstack::~Devstack() {
  if (settings_.empty())
    return;
  // Members are destroyed after this body, so data_ still holds the directory while down uses the
  // env file.
  const std::string command = shellQuoted(std::string(TARNWICK_SOURCE_DIR) + "/devstack/down") +
                              " --env-file " + shellQuoted(env_file_) + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    ADD_FAILURE() << "devstack/down failed";
}

}  // namespace support
