#include "config/config.h"

#include "base/env.h"
#include "base/json_record.h"
#include "base/log.h"
#include "base/read_file.h"

namespace config {
namespace {

// Taken while static objects are built, before the entry routine applies any ".env" file or
// build setting, so that it shows the user's own environment.
const CapturedIdentity captured_identity{
    base::GetEnvOrEmpty("AUTH0_DOMAIN"),
    base::GetEnvOrEmpty("AUTH0_CLIENT_ID"),
    base::GetEnvOrEmpty("AUTH0_AUDIENCE"),
};

}  // namespace

const CapturedIdentity& Captured() {
  return captured_identity;
}

Loader::Loader(std::span<const base::PackedFile> packed, std::filesystem::path working_dir)
    : packed_(packed), working_dir_(std::move(working_dir)) {}

base::Result<Config> Loader::Load(std::string_view mode) {
  std::lock_guard lock(mu_);
  if (loaded_)
    return *loaded_;

  const std::string name = mode == "development" ? "config.development.json" : "config.json";
  std::string text;
  if (auto packed = base::FindPackedFile(packed_, "embedded/" + name)) {
    text = std::string(*packed);
  } else {
    base::Log("Failed to read embedded config: open embedded/{}: file does not exist", name);
    auto file = base::ReadFile((working_dir_ / "config" / name).string());
    if (!file)
      return base::Fail(base::Wrap("failed to read config file", file.error()));
    text = std::move(*file);
  }

  Config parsed;
  if (auto status = base::DecodeJson(base::ExpandEnv(text), parsed); !status) {
    return base::Fail(base::Wrap("failed to parse config", status.error()));
  }
  loaded_ = parsed;
  return parsed;
}

std::optional<Config> Loader::Loaded() {
  std::lock_guard lock(mu_);
  return loaded_;
}

namespace {

Loader& processLoader() {
  static Loader loader(EmbeddedFiles(), [] {
    std::error_code ec;  // an unknown working directory only loses the fallback location
    return std::filesystem::current_path(ec);
  }());
  return loader;
}

}  // namespace

base::Result<Config> Load(std::string_view mode) {
  return processLoader().Load(mode);
}

std::optional<Config> Loaded() {
  return processLoader().Loaded();
}

}  // namespace config
