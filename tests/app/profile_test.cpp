/*
 * Tests for reading one section of a key=value profile through ProfileSection and for saving one
 * through ProfileWriter. Every test works in its own empty folder under the system temporary
 * directory. Put writes raw bytes, Contents reads them back unchanged, and FilesInDir counts what
 * the folder holds, so a test can see that a save left nothing beside the profile. The cases cover
 * line endings, case of names, duplicates, trimming and quotes, over-long values, refused keys and
 * values, unwritable places, links and round trips.
 */
#include "pellmar/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace pellmar::platform {
namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and separate tests out of each
        // other's folders; removing first clears anything an earlier aborted run left.
        dir_ = fs::temp_directory_path() / ("pellmar_profile_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "Pellmar.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps "\r\n" and other bytes exactly as given; the temporary stream closes at
    // the end of the statement, so the file is complete before any read.
    void Put(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
    std::string Contents() const {
        std::ifstream file(path_, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Counts only direct entries of dir_, so a leftover temporary file from a failed or finished
    // save shows up as an extra entry.
    std::size_t FilesInDir() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
    fs::path path_;
};

TEST_F(ProfileTest, ReadsKeysOfItsSectionOnly) {
    struct Case {
        const char* file;
        const char* key;
        std::optional<std::string> expected;
    };
    const std::string longValue(3000, 'v');
    const std::string longUtf8 = std::string(2046, 'a') + "\xC3\xA9\xC3\xA9";  // 2048 characters
    // Each row gives the whole file, the key looked up in section "S", and the result; nullopt
    // means the key is absent, which differs from "" for a key present with an empty value.
    const Case cases[] = {
        {"[S]\nk=v\n", "k", "v"},
        {"[S]\r\nk=v\r\n", "k", "v"},
        {"\xEF\xBB\xBF[S]\nk=v\n", "k", "v"},
        {"[s]\nK=v\n", "k", "v"},                    // names ignore case
        {"[S]\nk=first\nK=second\n", "k", "first"},  // the first duplicate wins
        {"[S]\nk=\n", "k", ""},                      // present and empty
        {"[S]\nother=1\n", "k", std::nullopt},
        {"[T]\nk=v\n[S]\nj=w\n", "k", std::nullopt},
        {"[T]\nk=v\n[S]\nj=w\n", "j", "w"},
        {"k=v\n[S]\n", "k", std::nullopt},           // before any section
        {"[S]\n  k  =  v w  \n", "k", "v w"},
        {"[S]\nk=\"quoted\"\n", "k", "quoted"},
        {"[S]\nk='quoted'\n", "k", "quoted"},
        {"[S]\nk=\"half\n", "k", "\"half"},
        {"[S]\nk=\"mixed'\n", "k", "\"mixed'"},
        {"[S]\nk=a=b\n", "k", "a=b"},
        {"[S]\n;k=v\n", "k", std::nullopt},
        {"[S]\nk\n", "k", std::nullopt},
        {"[ S ]\nk=v\n", "k", "v"},
    };
    // Rewriting the file and building a fresh ProfileSection per case keeps cases independent; the
    // file text is streamed so a failure names its case.
    for (const Case& c : cases) {
        Put(c.file);
        EXPECT_EQ(ProfileSection(path_, "S").Read(c.key), c.expected) << c.file;
    }

    Put("[S]\nk=" + longValue + "\n");
    EXPECT_EQ(ProfileSection(path_, "S").Read("k"), longValue.substr(0, ProfileSection::kMaxValueLength));
    Put("[S]\nk=" + longUtf8 + "\n");
    // The value is 2046 + 4 = 2050 bytes, and the expectation keeps all but its last two, 2048
    // bytes.
    EXPECT_EQ(ProfileSection(path_, "S").Read("k"), longUtf8.substr(0, longUtf8.size() - 2));
}

TEST_F(ProfileTest, MissingFileReadsAsEmptySection) {
    // Neither a missing file nor a path that names a folder is an error; both behave as a section
    // with no keys.
    EXPECT_EQ(ProfileSection(dir_ / "none.ini", "S").Read("k"), std::nullopt);
    EXPECT_EQ(ProfileSection(dir_, "S").Read("k"), std::nullopt);  // a folder, not a file
}

TEST_F(ProfileTest, SaveReplacesTheWholeFile) {
    Put("[Other]\nx=1\n[S]\nunknown=2\nk=old\n");
    ProfileWriter writer(path_, "S");
    EXPECT_TRUE(writer.Write("k", "new"));
    EXPECT_TRUE(writer.Write("empty", ""));
    // A key differing only in case replaces the earlier value in its place and keeps the first
    // spelling, hence "k=newer" before "empty=" below; the other section and the unknown key are
    // dropped.
    EXPECT_TRUE(writer.Write("K", "newer"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(Contents(), "[S]\nk=newer\nempty=\n");
    // One entry, the profile itself: nothing temporary stays beside it.
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ProfileTest, RefusedValueFailsTheSaveAndKeepsTheOldFile) {
    const std::string old = "[S]\nk=old\n";
    // Each value holds a line break. The refusal sticks to the writer: later good writes still
    // succeed, but Commit fails and the old bytes stay.
    for (const char* value : {"a\nInjected=1", "a\rb", "\n"}) {
        Put(old);
        ProfileWriter writer(path_, "S");
        EXPECT_TRUE(writer.Write("k", "fine"));
        EXPECT_FALSE(writer.Write("j", value));
        EXPECT_TRUE(writer.Write("l", "fine"));
        EXPECT_FALSE(writer.Commit());
        EXPECT_EQ(Contents(), old);
        EXPECT_EQ(FilesInDir(), 1u);
    }
    // The file still holds old from the loop above; keys are refused when empty, containing '=',
    // bracketed, starting with a blank or holding a line break.
    for (const char* key : {"", "a=b", "[x]", " k", "k\n"}) {
        ProfileWriter writer(path_, "S");
        EXPECT_FALSE(writer.Write(key, "v")) << key;
        EXPECT_FALSE(writer.Commit());
    }
    EXPECT_EQ(Contents(), old);
}

TEST_F(ProfileTest, UnwritableLocationFailsWithoutLeavingFiles) {
    // The parent folder does not exist, so Commit must fail even though Write accepted the value.
    ProfileWriter writer(dir_ / "missing" / "Pellmar.ini", "S");
    EXPECT_TRUE(writer.Write("k", "v"));
    EXPECT_FALSE(writer.Commit());

    // The old file's place is taken by a folder: the rename fails and the
    // folder stays as it was.
    fs::create_directories(path_ / "inside");
    ProfileWriter blocked(path_, "S");
    EXPECT_TRUE(blocked.Write("k", "v"));
    EXPECT_FALSE(blocked.Commit());
    EXPECT_TRUE(fs::is_directory(path_ / "inside"));
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ProfileTest, SaveThroughALinkReplacesTheFileItNames) {
    const fs::path target = dir_ / "kept" / "settings.ini";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "[S]\nk=old\n";
    // path_ becomes a link to a file in another folder.
    fs::create_symlink(target, path_);
    ProfileWriter writer(path_, "S");
    EXPECT_TRUE(writer.Write("k", "new"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(ProfileSection(target, "S").Read("k"), "new");
    // dir_ holds the link and the "kept" folder; the next line checks that "kept" holds only the
    // rewritten target, so no temporary is left on either side.
    EXPECT_EQ(FilesInDir(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
}

TEST_F(ProfileTest, SavedFileReadsBack) {
    ProfileWriter writer(path_, "FormMainPellmar");
    EXPECT_TRUE(writer.Write("FSrcDir", "/tmp/a b"));
    EXPECT_TRUE(writer.Write("F_ratio", "12.5"));
    ASSERT_TRUE(writer.Commit());
    // Section and key names are looked up without regard to case.
    const ProfileSection section(path_, "formmainpellmar");
    EXPECT_EQ(section.Read("fsrcdir"), "/tmp/a b");
    EXPECT_EQ(section.Read("F_ratio"), "12.5");
}

TEST_F(ProfileTest, EveryValueReadsBackAsWritten) {
    // Plain values are written verbatim; blanks at either end and a value in
    // quotes of its own survive the trimming and unquoting of the reading.
    struct Case {
        // The value passed to Write.
        const char* value;
        // The line the file must hold for it.
        const char* line;
    };
    const Case cases[] = {
        {"/tmp/a b", "k=/tmp/a b"},
        {"/tmp/folder ", "k=\"/tmp/folder \""},
        {" lead", "k=\" lead\""},
        {"\ttab", "k=\"\ttab\""},
        {"\"quoted\"", "k=\"\"quoted\"\""},
        {"'single'", "k=\"'single'\""},
        {"\"half", "k=\"half"},
        {"\"", "k=\""},
        {"", "k="},
    };
    for (const Case& c : cases) {
        ProfileWriter writer(path_, "S");
        EXPECT_TRUE(writer.Write("k", c.value));
        ASSERT_TRUE(writer.Commit());
        // A value with blanks at an end or wrapped in its own quotes is written inside one more
        // pair of double quotes, so reading strips only that pair; "\"half" has no closing quote
        // and is written bare.
        EXPECT_EQ(Contents(), std::string("[S]\n") + c.line + "\n");
        EXPECT_EQ(ProfileSection(path_, "S").Read("k"), std::string(c.value));
    }
}

}  // namespace
}  // namespace pellmar::platform
