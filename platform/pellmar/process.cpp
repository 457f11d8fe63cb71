#include "pellmar/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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

}  // namespace

int RunAndWait(const std::vector<std::string>& argv, const std::string& workingFolder) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  FileActions fa;
  int error = posix_spawn_file_actions_addchdir_np(&fa.actions, workingFolder.c_str());
  for (int fd = 0; fd <= 2 && error == 0; ++fd)
    error = posix_spawn_file_actions_addopen(&fa.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
  if (error != 0) return error;

  // posix_spawn reports a failed chdir or exec of the child as its result.
  pid_t pid = 0;
  error = posix_spawn(&pid, args[0], &fa.actions, nullptr, args.data(), environ);
  if (error != 0) return error;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace pellmar::platform
