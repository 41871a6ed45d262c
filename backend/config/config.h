#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/packed_files.h"
#include "base/record.h"

namespace config {

// The identity provider's settings that the sign-in uses.
struct AuthConfig {
  std::string Domain;
  std::string ClientID;
  std::string Audience;  // read, sent nowhere
};

struct Config {
  AuthConfig Auth;
  bool Debug = false;  // read; the debug decision does not consult it
};

// The identity settings the environment held when the process started, before any ".env" file
// or build setting was applied. Fixed for the life of the process.
struct CapturedIdentity {
  std::string Domain;    // AUTH0_DOMAIN
  std::string ClientID;  // AUTH0_CLIENT_ID
  std::string Audience;  // AUTH0_AUDIENCE
};
const CapturedIdentity& Captured();

// The configuration files packed into the program ("embedded/config.json",
// "embedded/config.development.json"). Generated at build time.
std::span<const base::PackedFile> EmbeddedFiles();

// Loads the configuration once and keeps it: the first successful load is returned to every
// later call, whatever mode it asks for. Thread-safe.
class Loader {
 public:
  // `packed`: where the files are looked up first; `working_dir`: whose "config" folder is the
  // second place to look.
  Loader(std::span<const base::PackedFile> packed, std::filesystem::path working_dir);

  // "development" reads config.development.json, any other mode config.json. "$NAME" and
  // "${NAME}" in the text are replaced by environment values before parsing.
  base::Result<Config> Load(std::string_view mode);
  // The configuration a Load() has kept; nullopt while none succeeded.
  std::optional<Config> Loaded();

 private:
  std::span<const base::PackedFile> packed_;
  std::filesystem::path working_dir_;
  std::mutex mu_;
  std::optional<Config> loaded_;
};

// Load() of the process's one loader (packed files, current working directory).
base::Result<Config> Load(std::string_view mode);
// The configuration that loader keeps; nullopt when none was loaded.
std::optional<Config> Loaded();

}  // namespace config

template <>
struct base::Record<config::AuthConfig> {
  static constexpr std::string_view kName = "AuthConfig";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Domain", "domain", &config::AuthConfig::Domain),
                      base::Field("ClientID", "clientId", &config::AuthConfig::ClientID),
                      base::Field("Audience", "audience", &config::AuthConfig::Audience));
};

template <>
struct base::Record<config::Config> {
  static constexpr std::string_view kName = "Config";
  static constexpr auto kFields =
      std::make_tuple(base::Field("Auth", "auth", &config::Config::Auth),
                      base::Field("Debug", "debug", &config::Config::Debug));
};
