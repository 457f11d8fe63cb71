/*
 * Reads the start of regular files and stages the output so that it appears under its own name
 * only once complete. PendingOutput writes to a nameless O_TMPFILE file where the folder allows
 * one, and otherwise to a file made by mkstemp. Commit gives a nameless file a free temporary
 * name, then renames that name onto the output. Uncommitted named files are unlinked on
 * destruction, and the current temporary name is passed to RemoveAtTimeLimit.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "regular_file.h"
#include "time_limit.h"

namespace tuvik {

int OpenRegularFile(const std::string& path) {
  const RegularFile file = OpenRegular(path);
  if (file.fd < 0) throw Failure(file.failure);
  return file.fd;
}

std::vector<unsigned char> ReadStart(const std::string& path, size_t count) {
  const int fd = OpenRegularFile(path);
  std::vector<unsigned char> bytes(count);
  size_t done = 0;
  while (done < count) {
    // Short reads are looped over and EINTR is retried; end of file or an error stops early, so
    // the result may be shorter than count.
    const ssize_t n = read(fd, bytes.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(done);
  return bytes;
}

PendingOutput::PendingOutput(const std::string& output)
    : FOutput(output), FFolder(output.substr(0, output.rfind('/') + 1)) {
  FUnnamed = open(FFolder.empty() ? "." : FFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (FUnnamed >= 0) {
    FPath = "/proc/self/fd/" + std::to_string(FUnnamed);
    // If the /proc path to the descriptor is not writable, it is dropped for a named temporary
    // file.
    if (access(FPath.c_str(), W_OK) == 0) return;
    close(FUnnamed);
    FUnnamed = -1;
  }
  CreateTemp();
  // Setting the umask is the only way to read it, so it is restored at once; the chmod then gives
  // the mode that open with 0666 would.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(FPath.c_str(), 0666 & ~mask);
}

PendingOutput::~PendingOutput() {
  if (FNamed && !FDone) unlink(FPath.c_str());
  RemoveAtTimeLimit(nullptr);
  if (FUnnamed >= 0) close(FUnnamed);
}

void PendingOutput::Commit() {
  // Linking cannot replace an output that exists: a free name first.
  for (int tries = 0; FUnnamed >= 0; ++tries) {
    const std::string unnamed = FPath;
    CreateTemp();
    // The name is freed so that linkat can take it; EEXIST means another process claimed it first,
    // so another name is tried, up to 100 times.
    unlink(FPath.c_str());
    FNamed = false;
    if (linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, FPath.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      FNamed = true;
      break;
    }
    if (errno != EEXIST || tries == 100) Fail(errno);
    FPath = unnamed;
  }
  if (rename(FPath.c_str(), FOutput.c_str()) != 0) Fail(errno);
  RemoveAtTimeLimit(nullptr);
  FDone = true;
}

void PendingOutput::Fail(int error) const {
  throw Failure("cannot create \"" + FOutput + "\": " + std::strerror(error));
}

void PendingOutput::CreateTemp() {
  const HoldTimeLimit hold;
  RemoveAtTimeLimit(nullptr);
  FPath = FFolder + ".tuvik-XXXXXX";
  const int fd = mkstemp(FPath.data());
  if (fd < 0) Fail(errno);
  close(fd);
  FNamed = true;
  RemoveAtTimeLimit(FPath.c_str());
}

}  // namespace tuvik
