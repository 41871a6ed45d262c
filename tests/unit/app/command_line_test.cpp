/*
 * Runs a table of argument lists through ParseCommandLine and compares the action, the bridge
 * flag, the port and the error text.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace {

TEST(CommandLineTest, ReadsTheBridgeAndHelpOptions) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    bool bridge;
    int port;
    std::string error;
  };
  // Port 0 stands both for a bare --bridge and for --bridge=0. The rows around 65535 and 65536 pin
  // the upper limit, and "80x" shows that trailing text spoils a number.
  const std::vector<Case> cases = {
      {{}, Action::kRun, false, 0, ""},
      {{"--bridge"}, Action::kRun, true, 0, ""},
      {{"--bridge=8765"}, Action::kRun, true, 8765, ""},
      {{"--bridge=0"}, Action::kRun, true, 0, ""},
      {{"--bridge=65535"}, Action::kRun, true, 65535, ""},
      {{"--help"}, Action::kHelp, false, 0, ""},
      {{"--bridge", "-h"}, Action::kHelp, true, 0, ""},
      {{"--bridge=65536"}, Action::kUsageError, false, 0, "not a port number: 65536"},
      {{"--bridge=-1"}, Action::kUsageError, false, 0, "not a port number: -1"},
      {{"--bridge=80x"}, Action::kUsageError, false, 0, "not a port number: 80x"},
      {{"--bridge="}, Action::kUsageError, false, 0, "not a port number: "},
      {{"--window"}, Action::kUsageError, false, 0, "unknown argument: --window"},
  };
  for (const auto& c : cases) {
    // The empty list needs its own label, because back() on an empty vector is undefined.
    SCOPED_TRACE(c.args.empty() ? "(none)" : std::string(c.args.back()));
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
    // After a usage error only the message counts; the false and 0 in those rows are fillers.
    if (c.action != Action::kUsageError) {
      EXPECT_EQ(line.bridge, c.bridge);
      EXPECT_EQ(line.port, c.port);
    }
  }
}

}  // namespace
}  // namespace app
