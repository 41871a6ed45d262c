/*
 * Turns the arguments into a CommandLine value and leaves printing and exiting to the caller. They
 * are read from left to right, and the first request for help or the first error ends the reading,
 * so whatever follows it is not examined.
 */
#include "app/command_line.h"

#include <fmt/format.h>

#include <charconv>

namespace app {

const std::string_view kUsage =
    "Usage: tarnwick [--bridge[=PORT]]\n"
    "\n"
    "Opens Tarnwick in its window. Without a display, or with --bridge, it serves its page to\n"
    "a browser on this computer instead and prints the address to open.\n"
    "\n"
    "  --bridge         serve the page at http://127.0.0.1 on a free port, even with a display\n"
    "  --bridge=PORT    the same, on PORT\n"
    "  --help           show this text\n";

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  const auto fail = [&line](std::string error) {
    line.action = CommandLine::Action::kUsageError;
    line.error = std::move(error);
    return line;
  };
  for (std::string_view arg : args) {
    constexpr std::string_view kPortPrefix = "--bridge=";
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    } else if (arg == "--bridge") {
      // Leaves the port alone, so "--bridge=8080 --bridge" still asks for 8080.
      line.bridge = true;
    } else if (arg.starts_with(kPortPrefix)) {
      const std::string_view text = arg.substr(kPortPrefix.size());
      int port = -1;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      // The parser stops at the first non-digit, so "80x" is caught by the end check. Empty text
      // yields an error code, "70000" fails the range, and 0 passes, meaning a free port.
      if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        return fail(fmt::format("not a port number: {}", text));
      line.bridge = true;
      line.port = port;
    } else {
      return fail(fmt::format("unknown argument: {}", arg));
    }
  }
  return line;
}

}  // namespace app
