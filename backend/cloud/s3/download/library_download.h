#pragma once

#include <string>
#include <string_view>

#include "api/credentials.h"
#include "base/context.h"
#include "base/error.h"
#include "base/task_manager.h"
#include "cloud/s3/download/progress_writer.h"

namespace s3 {

// The plain download road, taken when the optimized downloader cannot be made: a storage client of
// its own per call for `endpoint` (empty: the storage's default), signing with `credentials`, and
// one ranged parallel get per file with the part size and parts in flight of
// calculateOptimalDownloadSettings.
//
// Nothing on disk is replaced: every file is created new, and a destination that exists already
// fails the file ("file exists"). A file that fails is removed again, so only whole files stay.
//
// Cancellation: cancelling `ctx` ends the listing and every part, and the call returns the
// Context's error wrapped as the step that was running. Threads: any number of calls at once. The
// transport's thread only counts the bytes written; a call with a callback has a report thread of
// its own that passes the counts on, and a file's final report comes from the thread that ran it
// (the caller's, or the file's task), so the callback never runs on the transport's thread.

// One object into `destination`, whose folder must exist. The callback hears (written, size,
// speed) at most every 100 ms and (size, size, 0) at the end, when the object's size could be
// read.
// Errors: "failed to set credentials: %w", "invalid source URL: %w", "source %q is not an S3
// URL", "failed to create output file: %w", "failed to create S3 client: %w", "download failed:
// %w".
base::Status LibraryDownloadFile(const base::Context& ctx, std::string_view source,
                                 const std::string& destination, const std::string& endpoint,
                                 const api::S3Credentials& credentials,
                                 const FileProgressCallback& progress);

// Every object under the folder `source` into `destination` (made with its parents), its files
// downloaded in parallel as tasks of `tasks`, each reported under its path below the folder. Empty
// files are written too; folder markers become folders. The call waits for all of its tasks.
// Errors: as above, and "failed to create destination directory: %w", "listing failed with %d
// errors, first error: %w" (nothing downloaded), "failed to create directory for file %s: %w"
// (no further file started), "download failed with %d errors, first error: %w" (the other files
// stay).
base::Status LibraryDownloadFolder(const base::Context& ctx, std::string_view source,
                                   const std::string& destination, const std::string& endpoint,
                                   const api::S3Credentials& credentials,
                                   const FolderProgressCallback& progress,
                                   base::TaskManager& tasks);

}  // namespace s3
