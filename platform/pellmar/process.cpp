/*
 * Runs a program directly through posix_spawn and collects its standard error. The child's error
 * stream is the write end of a pipe that the parent reads to end of file before it waits, so a
 * child that writes much cannot stall on a full pipe while the parent waits. Two small RAII
 * holders close the pipe ends and release the spawn file actions on every return path.
 */
#include "pellmar/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pellmar::platform {

namespace {

// Frees the spawn attributes on every return path.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

}  // namespace

bool TProcessResult::Failed() const {
  // A process that never started is not counted as failed; StartError reports that case.
  return StartError == 0 && (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0);
}

TProcessResult RunAndWait(const std::vector<std::string>& argv, const std::string& workingFolder) {
  TProcessResult result;
  if (argv.empty()) {
    result.StartError = EINVAL;
    return result;
  }
  std::vector<char*> args;
  // posix_spawn takes char* const[]; the strings stay owned by argv throughout the call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int ends[2];
  // Close-on-exec keeps both ends out of the child except the copy dup2 makes at descriptor 2,
  // which is opened without the flag.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    result.StartError = errno;
    return result;
  }
  Descriptor readEnd{ends[0]}, writeEnd{ends[1]};

  FileActions fa;
  // The _np calls are non-portable extensions.
  int error = posix_spawn_file_actions_addchdir_np(&fa.actions, workingFolder.c_str());
  for (int fd = 0; fd <= 1 && error == 0; ++fd)
    error = posix_spawn_file_actions_addopen(&fa.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&fa.actions, writeEnd.fd, 2);
  // Descriptors from 3 up are closed in the child, so nothing else the parent holds is inherited.
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
  if (error != 0) {
    result.StartError = error;
    return result;
  }

  // posix_spawn reports a failed chdir or exec of the child as its result.
  pid_t pid = 0;
  error = posix_spawn(&pid, args[0], &fa.actions, nullptr, args.data(), environ);
  // The parent must drop its own write end, or read would never see end of file after the child
  // exits.
  writeEnd.Close();
  if (error != 0) {
    result.StartError = error;
    return result;
  }

  // Read to the end, so a codec that writes much never blocks on a full
  // pipe. The rest of a line too long is dropped.
  std::vector<std::string>& lines = result.ErrorLines;
  std::string line;
  auto endLine = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && lines.size() < MaxErrorLines) lines.push_back(line);
    line.clear();
  };
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(readEnd.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Once MaxErrorLines are kept, the loop stops storing but keeps reading, so the pipe is still
    // drained.
    for (ssize_t i = 0; i < n && lines.size() < MaxErrorLines; ++i) {
      if (chunk[i] == '\n') {
        endLine();
      } else if (line.size() < MaxErrorLineLength) {
        line += chunk[i];
      }
    }
  }
  // Keeps a last line that has no newline.
  endLine();

  // The wait is retried when a signal interrupts it; the status lands in result.Status.
  while (waitpid(pid, &result.Status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace pellmar::platform
