// Tarnwick's entry: merges the build settings with the environment and ".env" files, decides
// debug mode, loads the identity configuration, builds the long-lived objects and hands them to
// the shell, which owns the main thread until the application ends.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/config.h"
#include "api/projects/projectapi.h"
#include "app/app.h"
#include "app/bindings.h"
#include "app/build_settings.h"
#include "app/command_line.h"
#include "app/packed_page.h"
#include "base/log.h"
#include "config/config.h"
#include "diskspace/checker.h"
#include "diskspace/service.h"
#include "net/http_client.h"
#include "shell/bridge_shell.h"
#include "shell/registry.h"
#include "shell/window/window_shell.h"
#include "updater/updater.h"

int main(int argc, char** argv) {
  // Skips the program's name, so an argc of 3 gives two arguments. With an argc of 0 both ends are
  // argv and the list is empty.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const app::CommandLine command = app::ParseCommandLine(args);
  if (command.action == app::CommandLine::Action::kHelp) {
    // fputs needs a terminating null. The view has one because it covers a whole string literal; a
    // view of part of a string would not do here.
    std::fputs(app::kUsage.data(), stdout);
    return 0;
  }
  if (command.action == app::CommandLine::Action::kUsageError) {
    std::fprintf(stderr, "tarnwick: %s\n\n%s", command.error.c_str(), app::kUsage.data());
    // A status of 2 lets scripts tell a bad command line from the 0 that --help returns.
    return 2;
  }

  app::BuildSettings settings = app::CompiledBuildSettings();
  const auto running = updater::RunningExecutable();
  const std::optional<std::string> executable =
      running ? std::optional<std::string>(*running) : std::nullopt;
  // Asks the compiled settings alone, so a key that comes from the environment does not change
  // which names a ".env" file may set.
  const bool carriesReleaseKey = !app::CompiledReleaseSettings().publicKey.empty();
  // Must come before the export below, which writes out the values this call may have replaced.
  app::ApplyBuildSettingsFallback(settings, executable, carriesReleaseKey);

  app::setBuildTimeEnvVars(settings);
  // Loaded after the export because a file fills only variables that are still missing: the
  // build's own values win over this one. A failure is logged and start-up goes on.
  if (auto loaded = app::LoadSettingsFile(".env", carriesReleaseKey); !loaded) {
    base::Log("No .env file found or failed to load: {}", loaded.error().message());
  }

  // Decided once both ".env" loads are over, so a QUILLMERE_DEBUG set in either file counts.
  const bool debug = app::isDebugBuild(settings, executable);
  base::Log("Debug mode: {}", debug);

  const std::string mode = debug ? "development" : "production";
  if (auto cfg = config::Load(mode); !cfg) {
    base::Log("Failed to load config: {}", cfg.error().message());
  } else {
    base::Log("Loaded configuration for '{}' mode", mode);
    base::Log("Using Auth Domain: {}", cfg->Auth.Domain);
  }

  auto disk_space = std::make_shared<diskspace::Service>(
      std::make_shared<diskspace::DefaultChecker>(), diskspace::Config{10.0});

  const std::string base_url = api::LoadBaseURL();
  base::Log("Using API Base URL: {}", base_url);
  // The application and the project operations share this one client, so a token given to
  // SetAuthToken applies to the requests of both.
  auto client = std::make_shared<api::Client>(base_url, std::make_shared<net::HttpClient>());

  app::App application(client, disk_space, settings.version);
  api::projects::ProjectAPI projects(client);
  // Declared after the two objects it is bound to: locals are destroyed in reverse order, so they
  // outlive the registry as BindOperations demands.
  shell::Registry registry;
  app::BindOperations(registry, application, projects);

  shell::WindowSettings window;
  window.title = "Tarnwick";
  window.width = 1024;
  window.height = 768;
  window.background = {27, 38, 54, 1};
  window.open_inspector = debug;

  // The window where a display is; otherwise, or when asked, the page in the user's browser.
  base::Status ran;
  // With --bridge the display is not even probed, since the first operand already settles the
  // choice. Either shell lives only inside its block and is gone before the registry and the
  // application it refers to.
  if (!command.bridge && shell::WindowShell::Available()) {
    shell::WindowShell shell(registry, app::PageFiles());
    ran = shell.Run(application, window);
  } else {
    shell::BridgeShell shell(registry, app::PageFiles(), command.port);
    ran = shell.Run(application, window);
  }
  if (!ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().message().c_str());
  }
  return 0;
}
