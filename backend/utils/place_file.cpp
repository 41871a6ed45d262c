/*
 * Moves or copies a file to a name that nothing else holds. MoveNoReplace has TakeUniqueName
 * propose names and tries each with a refusing rename, then a link where that is unsupported, then
 * an exclusive copy; a name found taken leads to the next proposal. The source is unlinked only
 * once its content stands under the new name.
 */
#include "utils/place_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/unique_fd.h"
#include "utils/filepath.h"
#include "utils/partial_file.h"

namespace utils {
namespace {

int renameNoReplace(const char* from, const char* to) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

// Moves within a file system, refusing to replace: 0, or the errno of the failure.
int moveOnce(const std::string& from, const std::string& to) {
  if (renameNoReplace(from.c_str(), to.c_str()) == 0)
    return 0;
  // EINVAL comes from a file system without support for the flag, ENOSYS from a kernel without the
  // call.
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  // The file system cannot refuse in a rename: a link refuses, and the unlink finishes the move.
  if (::link(from.c_str(), to.c_str()) != 0)
    return errno;
  ::unlink(from.c_str());
  return 0;
}

base::Status copyBytes(int in, int out, const std::string& from, const std::string& to) {
  for (;;) {
    // With a null offset sendfile advances the input's own position, so each round continues where
    // the last one stopped.
    const ssize_t sent = ::sendfile(out, in, nullptr, 1 << 30);
    if (sent == 0)
      return {};
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent < 0)
      return base::Fail(base::SystemError("copy", from + " to " + to, errno));
  }
}

}  // namespace

base::Status CopyFileNoReplace(const std::string& from, const std::string& to) {
  base::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    return base::Fail(base::SystemError("open", from, errno));
  base::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.get() < 0)
    return base::Fail(base::SystemError("open", to, errno));
  // Must follow the exclusive open: made earlier, it would delete another owner's file when the
  // open fails with EEXIST.
  PartialFile copy(to);
  base::Status copied = copyBytes(in.get(), out.get(), from, to);
  // Closing can report a late write error, so it comes before commit; an earlier copy error takes
  // precedence.
  if (const int err = out.Close(); copied && err != 0)
    copied = base::Fail(base::SystemError("close", to, err));
  if (copied)
    copy.commit();
  return copied;
}

base::Result<std::string> MoveNoReplace(const std::string& from, const std::string& to) {
  // This initial error is what the caller gets when every attempt finds its name taken.
  base::Status moved = base::Fail(base::SystemError("rename", to, EEXIST));
  std::string target = TakeUniqueName(to, [&](const std::string& name) {
    const int err = moveOnce(from, name);
    if (err == EEXIST)
      return true;
    if (err == 0) {
      moved = {};
      return false;
    }
    // No move is possible (another file system, or the system refuses): copy instead.
    base::Status copied = CopyFileNoReplace(from, name);
    if (!copied && base::Is(copied.error(), base::ErrorKind::kAlreadyExists))
      return true;
    if (copied)
      ::unlink(from.c_str());
    moved = std::move(copied);
    return false;
  });
  if (!moved)
    return base::Fail(std::move(moved.error()));
  return target;
}

}  // namespace utils
