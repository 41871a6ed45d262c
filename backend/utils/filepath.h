#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace utils {

// The last element of `path`, trailing '/' ignored: "/a/b/" -> "b", "b" -> "b", "/" -> "/", "" ->
// "".
std::string BaseName(std::string_view path);

// Names for downloads that never overwrite anything already on disk.
//
// These functions keep no state and may be called from any thread. GenerateUniqueFilename tests the
// file system and returns, so it does not reserve a name against another download or process;
// GenerateUniqueDownloadPath reserves a directory by creating it.

// `path` without trailing '/' and '\\' when nothing exists there (a dangling symbolic link, or a
// path that cannot be checked, counts as existing). Otherwise the first free
// "<dir>/<stem> (<n>)<ext>" for n = 1..999, where a directory keeps its whole name as the stem and
// a file's extension starts at the last '.' of its name ("a.tar.gz" -> "a.tar (1).gz",
// ".bashrc" -> " (1).bashrc"). When all are taken, "<dir>/<stem>_<process id><ext>", unchecked.
// <dir> and the joining follow the usual lexical path rules: "x.txt" -> "x (1).txt",
// "/a/../b.txt" -> "/b (1).txt". The numbered names are MarkedName's, within kNameMax bytes.
std::string GenerateUniqueFilename(std::string path);

// `name` with `mark` (" (1)", "_<pid>") put before its extension: the part from its last "." on,
// none for a directory, whose whole name is the stem ("a.tar.gz" -> "a.tar (1).gz"). Where the
// result would exceed kNameMax bytes the stem is cut (FitName); where even the extension leaves no
// room for the mark, the whole name is the stem.
std::string MarkedName(std::string_view name, bool is_directory, std::string_view mark);

// For a file, GenerateUniqueFilename(path). For a directory download, the directory is created
// (missing parents too, mode 0755) under the first free name, exclusively: when another download
// or process makes that name first, the next free one is taken, so that two downloads started at
// the same moment never share a directory. When it cannot be created, the name chosen is returned
// and the failure is left for the download to report.
std::string GenerateUniqueDownloadPath(const std::string& path, bool is_directory);

// Takes a name for `path` by GenerateUniqueFilename's rule with `take`, an exclusive creation
// (a mkdir, a rename that refuses to replace) that answers true when something else holds the name
// and false once it is done with it, taken or failed for another reason. While other downloads or
// processes take the names chosen first, the next free ones are tried, a few times. Returns the
// last name given to `take`.
std::string TakeUniqueName(const std::string& path,
                           const std::function<bool(const std::string& name)>& take);

// The longest name a directory entry may have on the file systems we write to, in bytes.
inline constexpr std::size_t kNameMax = NAME_MAX;

// `head` + `middle` + `tail`, with `middle` cut at its end, on a UTF-8 character boundary, as far
// as needed for the whole to fit kNameMax bytes. Names made of a fixed part and a part of the
// user's stay within the limit and keep their fixed part (a session ID, a number). When `head`
// and `tail` alone are too long, `middle` is dropped and the result is still too long.
std::string FitName(std::string_view head, std::string_view middle, std::string_view tail);

}  // namespace utils
