#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cloud {

// One folder met by WalkFolders.
struct WalkedFolder {
  std::string path;          // the walked folder joined with the names below it
  std::string relativePath;  // the names below the walked folder, joined by "/"
};

// Visits every folder below `root`, depth-first: a folder before its contents, the entries of each
// folder in byte order of their names. Symbolic links inside the tree are neither followed nor
// visited, whatever they lead to; `root` itself may be a link to a folder (it is what the user
// chose). Files are not visited. `root` itself is not visited.
//
// The walk stops at the first folder or entry that cannot be read and returns its error ("open
// <path>: permission denied"); folders visited until then stay visited (a folder is visited
// before it is read). Runs on the calling thread and holds one folder open at a time.
base::Status WalkFolders(std::string_view root,
                         const std::function<void(const WalkedFolder&)>& visit);

}  // namespace cloud
