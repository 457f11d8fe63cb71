/*
 * Wraps POSIX calls for existence tests, listing, deletion and locating the program, plus
 * path-string helpers. The existence tests treat an empty path as absent. ListDirectory passes
 * every readdir name through MatchesMask, which compares ASCII letters without regard to case, and
 * sorts what survives. The path helpers split strings at the last PathDelim; of these, only
 * ExpandFileName consults the system, for the current folder.
 */
#include "pellmar/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "pellmar/error.h"

namespace pellmar::platform {

bool DirectoryExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder, while a dangling link
  // fails here and in FileExists alike.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool EntryExists(const std::string& path) {
  struct stat st;
  // lstat examines the link itself, so a dangling link still exists.
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

namespace {

// Only ASCII letters fold; bytes of any other character must match exactly.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  // Greedy wildcard match with backtracking to the last '*'.
  size_t n = 0, m = 0, starMask = std::string::npos, starName = 0;
  while (n < name.size()) {
    // A '*' in the mask is a wildcard even where the name has a literal '*'.
    if (m < mask.size() && mask[m] == '*') {
      // Remember the star and the name position where it so far matches nothing.
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || FoldCase(mask[m]) == FoldCase(name[n]))) {
      ++n;
      ++m;
    } else if (starMask != std::string::npos) {
      // On a mismatch after a star, the star swallows one more name character and the mask resumes
      // just after it: "ab.bmp" against "*.BMP" retries from n = 1, then n = 2, where ".bmp"
      // matches.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::vector<std::string> ListDirectory(const std::string& folder, const std::string& mask) {
  std::vector<std::string> names;
  // closedir runs on every return through the deleter.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (MatchesMask(name, mask)) names.push_back(name);
  }
  // The sort compares bytes, so "B.bmp" comes before "a.bmp".
  std::sort(names.begin(), names.end());
  return names;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::string ExecutablePath() {
  std::string path(4096, '\0');
  // readlink adds no terminator. A result that fills the whole buffer may be cut short, so it is
  // refused.
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size())
    throw EToolkitError("Cannot determine the path of the running program.");
  path.resize(static_cast<size_t>(length));
  return path;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == PathDelim) return path;
  return path + PathDelim;
}

std::string ExtractFilePath(const std::string& path) {
  const size_t slash = path.rfind(PathDelim);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.rfind(PathDelim);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  // Only a dot inside the last name counts: "/a.b/c" with ".x" gives "/a.b/c.x", not "/a.x".
  const size_t nameStart = path.rfind(PathDelim) == std::string::npos ? 0 : path.rfind(PathDelim) + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string ExpandFileName(const std::string& path) {
  if (!path.empty() && path.front() == PathDelim) return path;
  std::string current(4096, '\0');
  if (!getcwd(current.data(), current.size())) return path;
  // getcwd writes a terminated string; everything from the first '\0' is padding.
  current.resize(current.find('\0'));
  // An empty path yields the current folder without a trailing delimiter.
  if (path.empty()) return current;
  return IncludeTrailingPathDelimiter(current) + path;
}

}  // namespace pellmar::platform
