#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/s3/upload/path_manager.h"
#include "storage/local_lister.h"

namespace s3 {

// The labels that the folders of one local tree take in object keys and in the service's tree
// paths, each unique among its siblings, so that no two folders of an upload share a key prefix.
//
// A folder whose name gives a label that no sibling's name gives keeps that label: keys stored
// and folder records made so far have it. Siblings whose names give one label ("Фото" and "Видео"
// both give "unnamed", "2024-01" and "2024 01" both "2024_01") leave it to the first of them in
// byte order of their names; each next one takes the label followed by "_2", "_3", …, the lowest
// that no sibling's name gives and no sibling took before it.
//
// The upload engine forms object keys and the folder registration forms tree paths from these
// labels, both built from a listing of the tree (FromListing), so that a folder's objects and its
// record always agree.
//
// A plain value: built once, then only read, from any number of threads. Touches no file.
class FolderLabels {
 public:
  // `folders`: folders of the tree, each as its path below the top with "/" between names ("a",
  // "a/b"). Without `pathManager` a folder's label is its name unchanged (and siblings never
  // clash). `pathManager` must outlive the labels.
  FolderLabels(const PathManager* pathManager, const std::vector<std::string>& folders);

  // The labels of the folders found under `root` by the local listing (storage::ListLocal, links
  // followed): every entry that is a folder, whether or not it could be read.
  static FolderLabels FromListing(const PathManager* pathManager, std::string_view root,
                                  const std::vector<storage::LocalEntry>& entries);

  // The labels along `folderPath` (names below the top with "/" between them; empty names are
  // left out): "a/b" gives the label of "a", then that of "a/b". A folder not given to the
  // constructor takes its name's own label.
  std::vector<std::string> Labels(std::string_view folderPath) const;

 private:
  std::string ownLabel(std::string_view name) const;

  const PathManager* pathManager_;
  std::map<std::string, std::string, std::less<>> labels_;  // folder path -> its label
};

}  // namespace s3
