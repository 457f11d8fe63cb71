// The files a conversion reads and the output it writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tuvik {

// Opens a regular file for reading; a FIFO or device is refused unopened.
int OpenRegularFile(const std::string& path);

// The file's first count bytes, fewer where it is shorter.
std::vector<unsigned char> ReadStart(const std::string& path, size_t count);

// The output is written to a file without a name in its folder where the
// file system offers one, so a codec killed while writing leaves nothing
// behind; elsewhere under a temporary name beside it. Once complete it gets
// that temporary name and is renamed into place, so no half-written output
// is ever seen. The temporary name is short: one built on a long output name
// could exceed the longest name the file system allows.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& output);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& Path() const { return FPath; }
  void Commit();

 private:
  [[noreturn]] void Fail(int error) const;
  void CreateTemp();

  std::string FOutput;
  std::string FFolder;
  std::string FPath;
  int FUnnamed = -1;    // the file without a name, while there is one
  bool FNamed = false;  // FPath is a name of ours, removed unless committed
  bool FDone = false;
};

}  // namespace tuvik
