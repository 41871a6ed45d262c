#pragma once

#include <map>
#include <memory>
#include <string>

#include "support/scoped_env.h"

namespace support {

// The local service, identity provider, storage server and release host, started in the
// background for one test program with a fresh data directory, and stopped (by its process ID)
// when the object goes. Start() fails the calling test when the devstack does not come up.
class Devstack {
 public:
  Devstack() = default;
  ~Devstack();
  Devstack(const Devstack&) = delete;
  Devstack& operator=(const Devstack&) = delete;

  // Runs `devstack/up --detach` and reads the settings it writes. Returns false (with a test
  // failure recorded) when it does not come up. Start() asks for the quick s3rver storage;
  // Start("radosgw") for the real gateway that checks signatures and multipart rules.
  bool Start();
  bool Start(const std::string& storage_kind);

  // The storage server and the keys of its user, as the devstack logs them when its storage is up
  // ("# storage (<kind>): <endpoint> region <region>, keys <key id>/<secret>").
  struct StorageServer {
    std::string endpoint;
    std::string region;
    std::string access_key_id;
    std::string secret_access_key;
  };
  const StorageServer& storage() const { return storage_; }

  // A setting from its env file (API_BASE_URL, AUTH0_DOMAIN, TARNWICK_CA_BUNDLE, ...); empty when
  // absent.
  std::string Get(const std::string& key) const;
  const std::map<std::string, std::string>& settings() const { return settings_; }

 private:
  std::unique_ptr<TempDir> data_;
  std::string env_file_;
  std::map<std::string, std::string> settings_;
  StorageServer storage_;
};

}  // namespace support
