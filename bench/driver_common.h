// What the bench drivers share: their command line (the storage server, options, operands), the
// key pair from the environment and how they end.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "storage/credentials.h"

namespace bench {

struct CommandLine {
  std::string endpoint;           // --endpoint URL; empty: AWS itself
  std::string region;             // --region NAME; default AWS_REGION, else us-east-1
  std::vector<std::string> args;  // the command and its operands
};

// Takes one option of a driver's own with its value; an error ends the parse.
using OptionHandler = std::function<base::Status(std::string_view flag, const std::string& value)>;
// Takes one switch of a driver's own (an option without a value).
using SwitchHandler = std::function<void(std::string_view flag)>;

// Reads `--endpoint URL` and `--region NAME` itself; the flags in `switches` go to `onSwitch`,
// every other `--flag value` to `onOption`, and what does not start with "--" to `args`.
base::Result<CommandLine> ParseCommandLine(int argc, char** argv,
                                           std::initializer_list<std::string_view> switches = {},
                                           const SwitchHandler& onSwitch = {},
                                           const OptionHandler& onOption = {});

// The number in `text` when it is a positive decimal; otherwise "<flag> wants a positive number".
base::Result<int> PositiveNumber(std::string_view flag, const std::string& text);

// AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY and AWS_SESSION_TOKEN: keys never come from the command
// line, where any user of the machine could read them.
storage::StaticCredentials KeysFromEnvironment();

// The exit status of a driver that ended with `done`: 0, or 1 after "<program>: <error>" and the
// usage on standard error.
int ExitStatus(std::string_view program, std::string_view usage, const base::Status& done);

}  // namespace bench
