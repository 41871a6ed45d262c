/*
 * Collects a shell command's output through a pipe.
 */
#include "support/command_output.h"

#include <array>
#include <cstdio>

namespace support {

std::string CommandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return "popen failed";
  std::string out;
  std::array<char, 4096> buffer{};
  // fgets takes at most 4095 characters here, so a longer line arrives in pieces that are joined
  // again.
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
    out += buffer.data();
  ::pclose(pipe);
  return out;
}

}  // namespace support
