/*
 * Opens an input for reading only once stat of the path and then fstat of the opened descriptor
 * both show a regular file, filling fd and size; otherwise failure holds the line's reason and fd
 * stays -1.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tuvik {

RegularFile OpenRegular(const std::string& path) {
  RegularFile file;
  const std::string cannotOpen = "cannot open \"" + path + "\": ", irregular = "\"" + path + "\" is not a regular file";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    file.failure = cannotOpen + std::strerror(errno);
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.failure = irregular;
    return file;
  }
  // O_NONBLOCK keeps open from waiting should the path have become a FIFO after the stat; fstat
  // then checks what was actually opened.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    file.failure = cannotOpen + std::strerror(errno);
    return file;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    file.failure = irregular;
    return file;
  }
  file.fd = fd;
  file.size = static_cast<uint64_t>(st.st_size);
  return file;
}

}  // namespace tuvik
