/*
 * Copies the file's bytes unchanged through a string stream; an empty file gives an empty string,
 * not an error.
 */
#include "base/read_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace base {

Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return Fail(SystemError("open", path, errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace base
