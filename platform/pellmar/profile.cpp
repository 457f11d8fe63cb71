/*
 * Reads and writes one section of an INI-style settings file. ProfileSection scans the file once
 * at construction and keeps the section's key/value pairs in file order, matching section and key
 * names without regard to ASCII case. ProfileWriter gathers pairs in memory. Its Commit writes a
 * file holding only that section and those pairs, through a temporary file renamed over the
 * target. A key or value refused by Write marks the writer, and Commit then writes nothing.
 */
#include "profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace pellmar::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "Path" and "PATH" match; bytes outside A-Z must be equal.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// Cuts after `limit` characters without splitting a UTF-8 sequence.
std::string CutCharacters(std::string_view text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes start with bits 10, so only lead bytes are counted. With limit 1,
        // "é!" is cut after its two-byte "é", when the lead byte of '!' is reached.
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continuation && characters++ == limit) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::string_view StripMatchingQuotes(std::string_view value) {
    // At least two characters are needed so a lone quote stays, and only one pair goes:
    // "\"\"x\"\"" reads as "\"x\"".
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool HoldsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Reading trims blanks and drops one pair of matching quotes, so a value that
// starts or ends with a blank (a folder "name ") or is itself quoted goes into
// quotes to come back unchanged.
std::string StoredValue(std::string_view value) {
    // " a" is stored as "\" a\""; "'x'" is stored as "\"'x'\"", and reading strips the outer pair
    // back to 'x'.
    if (value.empty() || (!IsBlank(value.front()) && !IsBlank(value.back()) && StripMatchingQuotes(value) == value)) {
        return std::string(value);
    }
    std::string quoted(1, '"');
    quoted.append(value).push_back('"');
    return quoted;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    // write may take only part of the data, so the loop goes on from where it stopped; a zero
    // result counts as failure rather than looping forever.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

mode_t NewFileMode(const std::filesystem::path& path) {
    struct stat old {};
    // An existing file keeps its permission bits; a new one gets 0666 less the umask, as a plain
    // open would.
    if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ProfileSection::ProfileSection(const std::filesystem::path& path, std::string_view section) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    bool inSection = false;
    bool first = true;
    while (std::getline(file, line)) {
        std::string_view text = line;
        // A UTF-8 byte order mark is skipped on the first line only.
        if (first && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        first = false;
        // getline drops only '\n', so a file with CRLF endings leaves '\r' behind.
        if (text.ends_with('\r')) text.remove_suffix(1);
        text = TrimBlanks(text);
        if (text.starts_with('[')) {
            const std::size_t close = text.find(']');
            // A header without ']' takes the rest of the line as its name.
            const std::string_view name = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            // Each header resets the state, so a second header of the same name resumes reading
            // and its pairs are added too.
            inSection = SameName(TrimBlanks(name), section);
            continue;
        }
        // Only lines starting with ';' are comments; lines without '=' are skipped below.
        if (!inSection || text.starts_with(';')) continue;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = TrimBlanks(text.substr(0, equals));
        const std::string_view value = StripMatchingQuotes(TrimBlanks(text.substr(equals + 1)));
        entries_.emplace_back(std::string(key), CutCharacters(value, kMaxValueLength));
    }
}

std::optional<std::string> ProfileSection::Read(std::string_view key) const {
    for (const auto& [name, value] : entries_) {
        // When a key repeats, the first occurrence wins.
        if (SameName(name, key)) return value;
    }
    return std::nullopt;
}

ProfileWriter::ProfileWriter(std::filesystem::path path, std::string section)
    : path_(std::move(path)), section_(std::move(section)) {}

bool ProfileWriter::Write(std::string_view key, std::string_view value) {
    // A line break would end the line early and let the rest pass for keys of
    // its own; a key must also not pass for a section header or hold "=".
    const std::string_view trimmedKey = TrimBlanks(key);
    // Reading trims keys, so a key with outer blanks would not come back as written and is
    // refused.
    if (HoldsLineBreak(key) || HoldsLineBreak(value) || trimmedKey.empty() || trimmedKey != key ||
        key.find('=') != std::string_view::npos || key.starts_with('[') || key.starts_with(';')) {
        refused_ = true;
        return false;
    }
    for (auto& [name, old] : entries_) {
        if (SameName(name, key)) {
            // An existing key keeps its place and the spelling it was first written with.
            old = value;
            return true;
        }
    }
    entries_.emplace_back(std::string(key), std::string(value));
    return true;
}

bool ProfileWriter::Commit() {
    // A ']' or line break in the section name would make the header read back differently.
    if (refused_ || HoldsLineBreak(section_) || section_.find(']') != std::string::npos) return false;
    std::string text = "[" + section_ + "]\n";
    for (const auto& [key, value] : entries_) text += key + "=" + StoredValue(value) + "\n";

    // A link to the settings stays a link: the file it names is replaced.
    std::error_code error;
    // canonical follows links, so the temporary file and rename land beside the real file; for a
    // path that does not exist yet, path_ is used as given.
    std::filesystem::path file = std::filesystem::canonical(path_, error);
    if (error) file = path_;
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    // fsync makes the new contents durable before they replace the old file.
    bool written = WriteAll(fd, text) && ::fchmod(fd, NewFileMode(file)) == 0 && ::fsync(fd) == 0;
    // close runs even when writing failed.
    written = (::close(fd) == 0) && written;
    // The temporary file sits in the target's folder, so rename replaces the target in one step;
    // on any failure the temporary is removed and the old file stays.
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace pellmar::platform
