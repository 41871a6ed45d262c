#include "utils/filepath.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>

namespace utils {

namespace {

// Names tried before giving up: the first free name is taken unless something else is made there
// at the same moment, again and again.
constexpr int kNameAttempts = 16;

// Room kept beside an extension for the longest number or process ID: " (999)", "_4194304".
constexpr std::size_t kSuffixRoom = 8;

// The shortest lexically equivalent path: repeated '/' and "." elements dropped, "name/.." pairs
// resolved, ".." at the root dropped; "" becomes ".".
std::string cleanPath(std::string_view path) {
  if (path.empty())
    return ".";
  const bool rooted = path.front() == '/';
  std::string out = rooted ? "/" : "";
  std::size_t dotdot = out.size();  // out[0, dotdot) holds elements ".." cannot remove
  std::size_t r = rooted ? 1 : 0;
  const std::size_t n = path.size();
  const auto elementEndsAt = [&](std::size_t i) { return i == n || path[i] == '/'; };
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && elementEndsAt(r + 1)) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && elementEndsAt(r + 2)) {
      r += 2;
      if (out.size() > dotdot) {
        const std::size_t slash = out.find_last_of('/');
        out.resize(slash == std::string::npos || slash < dotdot ? dotdot : slash);
      } else if (!rooted) {
        if (!out.empty())
          out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1U : 0U))
        out += '/';
      for (; r < n && path[r] != '/'; ++r)
        out += path[r];
    }
  }
  return out.empty() ? "." : out;
}

// Everything before the last '/', cleaned: "a/b.txt" -> "a", "b.txt" -> ".", "/b.txt" -> "/".
std::string parentDir(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return cleanPath(slash == std::string_view::npos ? "" : path.substr(0, slash + 1));
}

std::string joinPath(std::string_view dir, std::string_view name) {
  return cleanPath(fmt::format("{}/{}", dir, name));
}

// Only a definite "no such file" frees a name; any other answer could hide something we would
// overwrite. lstat, so that a dangling symbolic link is not written through.
bool pathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Like `mkdir -p` of the folders above `path`, with every error ignored: creating `path` itself
// reports what matters.
void makeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

}  // namespace

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos || path.size() == 1 ? path
                                                                         : path.substr(slash + 1));
}

std::string GenerateUniqueFilename(std::string path) {
  const std::size_t end = path.find_last_not_of("/\\");
  path.resize(end == std::string::npos ? 0 : end + 1);
  if (!pathExists(path))
    return path;

  const std::size_t slash = path.find_last_of('/');
  const std::string_view base =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const bool directory = isDirectory(path);
  const std::string dir = parentDir(path);
  for (int n = 1; n <= 999; ++n) {
    std::string candidate = joinPath(dir, MarkedName(base, directory, fmt::format(" ({})", n)));
    if (!pathExists(candidate))
      return candidate;
  }
  return joinPath(dir, MarkedName(base, directory, fmt::format("_{}", ::getpid())));
}

std::string MarkedName(std::string_view name, bool is_directory, std::string_view mark) {
  const std::size_t dot = is_directory ? std::string_view::npos : name.find_last_of('.');
  std::string_view stem = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
  if (ext.size() + kSuffixRoom > kNameMax) {
    stem = name;
    ext = "";
  }
  return FitName("", stem, fmt::format("{}{}", mark, ext));
}

std::string TakeUniqueName(const std::string& path,
                           const std::function<bool(const std::string& name)>& take) {
  std::string name;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = GenerateUniqueFilename(path);
    if (!take(name))
      break;
  }
  return name;
}

std::string GenerateUniqueDownloadPath(const std::string& path, bool is_directory) {
  if (!is_directory)
    return GenerateUniqueFilename(path);
  return TakeUniqueName(path, [](const std::string& name) {
    makeParents(name);
    return ::mkdir(name.c_str(), 0755) != 0 && errno == EEXIST;
  });
}

std::string FitName(std::string_view head, std::string_view middle, std::string_view tail) {
  const std::size_t fixed = head.size() + tail.size();
  std::size_t keep = fixed < kNameMax ? std::min(middle.size(), kNameMax - fixed) : 0;
  // A cut inside a character backs off over its continuation bytes (0b10xxxxxx) to its start.
  while (keep > 0 && keep < middle.size() &&
         (static_cast<unsigned char>(middle[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return fmt::format("{}{}{}", head, middle.substr(0, keep), tail);
}

}  // namespace utils
