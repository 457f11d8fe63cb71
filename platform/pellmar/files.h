// Files and folders as the batch sees them.
#pragma once

#include <string>
#include <vector>

namespace pellmar::platform {

inline constexpr char PathDelim = '/';

// True for an existing folder (symbolic links followed).
bool DirectoryExists(const std::string& path);
// True for an existing entry that is not a folder.
bool FileExists(const std::string& path);
// True when anything has this name, a dangling symbolic link included.
bool EntryExists(const std::string& path);

// Names (not paths) of the entries of folder whose names match mask, folders
// included, "." and ".." excluded, sorted by name. The mask knows '*' and '?'
// and is matched without regard to ASCII case, so "*.bmp" also lists "A.BMP".
// An unreadable or missing folder lists nothing.
std::vector<std::string> ListDirectory(const std::string& folder, const std::string& mask);
bool MatchesMask(const std::string& name, const std::string& mask);

// Removes a file; false when it could not be removed.
bool DeleteFile(const std::string& path);

// Full path of the running executable.
std::string ExecutablePath();

// path with a trailing delimiter added when it has none.
std::string IncludeTrailingPathDelimiter(const std::string& path);
// The folder part of path, with its trailing delimiter ("/a/b.c" -> "/a/").
std::string ExtractFilePath(const std::string& path);
// The name part of path ("/a/b.c" -> "b.c").
std::string ExtractFileName(const std::string& path);
// path with the extension of its name (from the last '.') replaced by ext;
// a name without '.' gets ext appended.
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// path made absolute against the current folder; an absolute path unchanged.
std::string ExpandFileName(const std::string& path);

}  // namespace pellmar::platform
