// Opening an input: only a regular file is opened, as a FIFO or a device
// could block a conversion for good.
#pragma once

#include <cstdint>
#include <string>

namespace tuvik {

// An input opened for reading, or why not, completing the failure's line:
// "cannot open \"path\": reason" or "\"path\" is not a regular file".
struct RegularFile {
  int fd = -1;
  uint64_t size = 0;
  std::string failure;
};
RegularFile OpenRegular(const std::string& path);

}  // namespace tuvik
