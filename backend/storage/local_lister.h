#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "storage/object_stat.h"

namespace storage {

// One file or folder found under a listed folder, or one that could not be read.
struct LocalEntry {
  // The listed folder joined with the names below it ("/data/photos/2024/a.jpg"), through
  // symbolic links by their own names: a file reached through the link "current" is named
  // ".../current/a.jpg".
  std::string path;
  // Of what the path leads to, links followed. Zero when the entry could not be stat'ed.
  ObjectStat stat;
  // What the path leads to is a regular file, links followed: the only kind whose bytes can be
  // read as a file's. False for folders, named pipes, sockets and devices, and with `error`.
  bool regular = false;
  // Set when this entry could not be read: a link that leads nowhere ("stat <path>: no such file
  // or directory"), a folder that cannot be opened ("open <path>: permission denied"), or a link
  // back to a folder above it ("open <path>: too many levels of symbolic links"). The rest of the
  // listing goes on.
  std::optional<base::Error> error;
  // With `error`: the entry leads to nothing that holds data (a link to nothing, or one that leads
  // back into itself or to a folder above it), unlike a file or folder that is there but cannot
  // be read (permission denied, an I/O error). Never set for `root` itself.
  bool leads_nowhere = false;
};

// Every file and folder under `root`, at every depth, symbolic links followed. Each folder's
// entries come in byte order of their names, a folder before its contents. A link to a folder on
// the way down from `root` (a link cycle) is reported as an entry error and not entered, so the
// listing always ends; a folder reached again through another link is listed as a folder but not
// entered again, so no file is listed twice through two links to one folder (a file with two
// hard links, or reached by a link to the file itself, is listed under each name).
//
// `root` itself is not listed; a `root` that is a file gives that one file, and one that cannot
// be read gives one entry with the error. The call fails only when `ctx` ends (its error).
//
// Runs on the calling thread and holds one directory open at a time.
base::Result<std::vector<LocalEntry>> ListLocal(const base::Context& ctx, std::string_view root);

}  // namespace storage
