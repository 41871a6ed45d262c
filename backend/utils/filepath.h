#pragma once

#include <string>
#include <string_view>

namespace utils {

// The last element of `path`, trailing '/' ignored: "/a/b/" -> "b", "b" -> "b", "/" -> "/", "" ->
// "".
std::string BaseName(std::string_view path);

// Names for downloads that never overwrite anything already on disk.
//
// Both functions keep no state and may be called from any thread. They test the file system and
// then return, so they do not reserve a name against another process (except that
// GenerateUniqueDownloadPath creates the directory it picks for a directory download).

// `path` without trailing '/' and '\\' when nothing exists there (a dangling symbolic link, or a
// path that cannot be checked, counts as existing). Otherwise the first free
// "<dir>/<stem> (<n>)<ext>" for n = 1..999, where a directory keeps its whole name as the stem and
// a file's extension starts at the last '.' of its name ("a.tar.gz" -> "a.tar (1).gz",
// ".bashrc" -> " (1).bashrc"). When all are taken, "<dir>/<stem>_<process id><ext>", unchecked.
// <dir> and the joining follow the usual lexical path rules: "x.txt" -> "x (1).txt",
// "/a/../b.txt" -> "/b (1).txt".
std::string GenerateUniqueFilename(std::string path);

// GenerateUniqueFilename(path); for a directory download whose name had to change, the new
// directory (with any missing parents, mode 0755) is created right away so that a second download
// started meanwhile picks another name. A failure to create it is left for the download to report.
std::string GenerateUniqueDownloadPath(const std::string& path, bool is_directory);

}  // namespace utils
