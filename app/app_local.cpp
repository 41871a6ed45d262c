// The application's operations on the local disk: directory pickers, the downloads directory,
// disk-space questions and file counts.
#include <filesystem>

#include "app/app.h"
#include "base/env.h"

namespace app {
namespace {

constexpr const char* kPickerTitle = "Select folder to upload";

}  // namespace

base::Result<std::string> App::OpenDirectory() {
  // The pointer is read once, so the test and the call use the same value; it is null until
  // startup stores it.
  shell::Shell* s = shell();
  if (s == nullptr)
    return base::Fail("the window is not ready yet");
  return s->ChooseDirectory(kPickerTitle);
}

base::Result<std::string> App::OpenDownloadDirectory() {
  return OpenDirectory();
}

// Asking for the directory also creates it, so callers get a path that exists. An existing
// directory is no error: with HOME=/home/u the result is /home/u/Downloads whether or not it was
// there before.
base::Result<std::string> App::GetDownloadsDirectory() const {
  const std::string home = base::GetEnvOrEmpty("HOME");
  if (home.empty())
    return base::Fail("HOME environment variable not set");
  const std::string path = (std::filesystem::path(home) / "Downloads").string();
  std::error_code ec;
  // The overload with an error code reports a failed creation through `ec` instead of throwing, so
  // it can be returned as a Result.
  std::filesystem::create_directories(path, ec);
  if (ec) {
    return base::Fail(base::Wrap("failed to create Downloads directory",
                                 base::SystemError("mkdir", path, ec.value())));
  }
  return path;
}

// An empty path asks about the downloads directory, which is created if needed; any other path
// goes to the service as given.
base::Result<diskspace::DiskSpace> App::CheckDiskSpace(const std::string& path) const {
  std::string where = path;
  if (where.empty()) {
    auto downloads = GetDownloadsDirectory();
    if (!downloads) {
      return base::Fail(base::Wrap("failed to get default download path", downloads.error()));
    }
    where = *downloads;
  }
  return diskSpaceService_->CheckAvailableSpace(where);
}

// Space is judged where downloads land by default, so a missing HOME fails the question before the
// service is asked.
base::Result<bool> App::CanDownloadFile(std::uint64_t size) const {
  auto downloads = GetDownloadsDirectory();
  if (!downloads)
    return base::Fail(base::Wrap("failed to get download path", downloads.error()));
  return diskSpaceService_->HasSufficientSpace(*downloads, size);
}

base::Result<bool> App::IsDownloadWithinSafetyMargin(std::uint64_t size) const {
  auto downloads = GetDownloadsDirectory();
  if (!downloads)
    return base::Fail(base::Wrap("failed to get download path", downloads.error()));
  return diskSpaceService_->IsWithinSafetyMargin(*downloads, size);
}

double App::GetDiskSpaceSafetyMargin() const {
  return diskSpaceService_->GetRecommendedSafetyMargin();
}

// The count and the error travel as a pair, not as a Result, so the page can receive both. Passing
// appContext_ ties the count to the application's end.
std::pair<file::FileCountResult, std::optional<base::Error>> App::CountFilesInDirectory(
    const std::string& path) const {
  return file::FileManager().CountFilesInDirectory(appContext_, path);
}

}  // namespace app
