// Initialization files of one section: "[Section]" followed by key=value
// lines. Reading follows the profile-string rules the settings rely on;
// writing produces a whole new file that replaces the old one in one step.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellmar::platform {

// One section of an initialization file, read once. Section and key names
// match without regard to ASCII case; the first of duplicate keys wins; a
// value loses blanks around it and one pair of matching quotes, and is cut to
// kMaxValueLength characters. Text is UTF-8.
class ProfileSection {
public:
    static constexpr std::size_t kMaxValueLength = 2047;

    // A missing or unreadable file reads as an empty section.
    ProfileSection(const std::filesystem::path& path, std::string_view section);

    // The key's value; empty when the key is present without a value, no value
    // at all when the key is missing.
    std::optional<std::string> Read(std::string_view key) const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Collects the keys of one section and writes them as a new file that
// replaces the old one (and every other section and key in it) only when
// everything was written.
class ProfileWriter {
public:
    ProfileWriter(std::filesystem::path path, std::string section);

    // A later write of the same key replaces the earlier value. A key or value
    // that cannot be stored on one line is refused, and so is the whole save.
    // A value that the reading would trim or unquote is stored in quotes.
    bool Write(std::string_view key, std::string_view value);

    // Writes the new file beside the old one and moves it into place. On
    // failure nothing was replaced and no partial file is left behind.
    bool Commit();

private:
    std::filesystem::path path_;
    std::string section_;
    std::vector<std::pair<std::string, std::string>> entries_;
    bool refused_ = false;
};

}  // namespace pellmar::platform
