/*
 * Reads the command line and environment of a benchmark driver and turns its final status into an
 * exit code. Endpoint and region are handled here, while switches and other options go to the
 * handlers the driver passes in.
 */
#include "bench/driver_common.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "base/env.h"
#include "storage/client.h"

namespace bench {

base::Result<CommandLine> ParseCommandLine(int argc, char** argv,
                                           std::initializer_list<std::string_view> switches,
                                           const SwitchHandler& onSwitch,
                                           const OptionHandler& onOption) {
  CommandLine line;
  // Set before the loop, so that --region overrides the environment.
  line.region = base::GetEnv("AWS_REGION").value_or(std::string(storage::kDefaultRegion));
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Switches take no value, so they are matched first; further down, one would swallow the
    // argument after it.
    if (std::ranges::find(switches, arg) != switches.end()) {
      onSwitch(arg);
      continue;
    }
    if (!arg.starts_with("--")) {
      line.args.emplace_back(arg);
      continue;
    }
    if (i + 1 >= argc)
      return base::Fail(fmt::format("{} wants a value", arg));
    const std::string value = argv[++i];
    if (arg == "--endpoint") {
      line.endpoint = value;
    } else if (arg == "--region") {
      line.region = value;
    } else if (!onOption) {
      return base::Fail(fmt::format("unknown option {}", arg));
    } else if (auto taken = onOption(arg, value); !taken) {
      return base::Fail(taken.error());
    }
  }
  return line;
}

base::Result<int> PositiveNumber(std::string_view flag, const std::string& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    // stoi stops at the first character it cannot use: "12x" yields 12 with 2 of 3 characters used
    // and is refused. Empty or overflowing text throws and ends in the same error.
    if (used == text.size() && value > 0)
      return value;
  } catch (const std::exception&) {
  }
  return base::Fail(fmt::format("{} wants a positive number, not \"{}\"", flag, text));
}

storage::StaticCredentials KeysFromEnvironment() {
  return {.access_key_id = base::GetEnvOrEmpty("AWS_ACCESS_KEY_ID"),
          .secret_access_key = base::GetEnvOrEmpty("AWS_SECRET_ACCESS_KEY"),
          .session_token = base::GetEnvOrEmpty("AWS_SESSION_TOKEN")};
}

int ExitStatus(std::string_view program, std::string_view usage, const base::Status& done) {
  if (done)
    return 0;
  // A string_view need not end in a null byte, so its length is passed as the precision.
  std::fprintf(stderr, "%.*s: %s\n%.*s", static_cast<int>(program.size()), program.data(),
               done.error().message().c_str(), static_cast<int>(usage.size()), usage.data());
  return 1;
}

}  // namespace bench
