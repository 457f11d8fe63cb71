/*
 * Checks how the main window reads and writes its settings file, Pellmar.ini, beside the
 * executable in the per-test folder. Each test writes the file or leaves it out, builds a
 * TFormMainPellmar with the fixture's environment and FakeDialogs, and shows it. It then compares
 * the fields held by the window and its FJpeg2000Utility against expected strings, or compares the
 * text written back when the window is destroyed. Showing is what reads the file, and a window
 * that was never shown writes nothing. Error boxes are collected in dialogs_.errors instead of
 * being shown.
 */
#include <map>

#include "pellmar_window_support.h"

namespace pellmar::testing {
namespace {

using Fields = std::map<std::string, std::string>;

// Load turns every field into a string so whole snapshots can be compared with EXPECT_EQ. Defaults
// is the snapshot expected when nothing usable is read. DefaultFile is the exact text the window
// writes from those defaults.
class SettingsTest : public WindowTest {
protected:
    // The 13 settings as the window holds them after its first showing.
    Fields Load() {
        // A fresh window on each call, so the file is read again by show().
        TFormMainPellmar form(Environment(), &dialogs_);
        form.show();
        const TJpeg2000Utility& u = *form.FJpeg2000Utility;
        // std::to_string prints doubles with six decimals (12.5 becomes "12.500000") and booleans
        // as 1 or 0, which is why Defaults spells them that way.
        Fields fields = {
            {"FSelfL", std::to_string(form.FSelfL)}, {"FSelfT", std::to_string(form.FSelfT)},
            {"FSrcDir", u.FSrcDir},                   {"FDstDir", u.FDstDir},
            {"F_mct", std::to_string(u.F_mct)},       {"F_wt", std::to_string(u.F_wt)},
            {"F_wlev", std::to_string(u.F_wlev)},     {"F_ratio", std::to_string(u.F_ratio)},
            {"F_linf", std::to_string(u.F_linf)},     {"F_gray", std::to_string(u.F_gray)},
            {"F_dquant", std::to_string(u.F_dquant)}, {"FFileName", u.FFileName},
            {"FCurrent", u.FCurrent},
        };
        fs::remove(IniPath());  // what the window writes back is not looked at here
        return fields;
    }
    // Both folders and FCurrent fall back to the executable's folder, and FFileName to the file
    // tuvik inside it.
    Fields Defaults() const {
        return {{"FSelfL", "192"},   {"FSelfT", "107"},        {"FSrcDir", Dir()},        {"FDstDir", Dir()},
                {"F_mct", "1"},      {"F_wt", "0"},            {"F_wlev", "5"},           {"F_ratio", "0.000000"},
                {"F_linf", "0"},     {"F_gray", "0"},          {"F_dquant", "0.000000"},
                {"FFileName", Dir() + "/tuvik"},               {"FCurrent", Dir()}};
    }
    // Keys are written in a fixed order with LF line ends, and doubles carry no trailing zeros, so
    // 0.0 is written as F_ratio=0.
    std::string DefaultFile() const {
        return "[FormMainPellmar]\nFSelfL=192\nFSelfT=107\nFSrcDir=" + Dir() + "\nFDstDir=" + Dir() +
               "\nF_mct=1\nF_wt=0\nF_wlev=5\nF_ratio=0\nF_linf=0\nF_gray=0\nF_dquant=0\nFFileName=" + Dir() +
               "/tuvik\nFCurrent=" + Dir() + "\n";
    }

    // Shared by every window that Load builds within one test, so errors from all of them
    // accumulate here.
    FakeDialogs dialogs_;
};

// Each case writes the section header followed by its lines, then expects the defaults with only
// the keys in changed overridden.
TEST_F(SettingsTest, FileContentsAgainstFieldsRead) {
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    struct Case {
        char separator;
        std::string lines;
        Fields changed;
    };
    // Integers accept 0x, 0X or $ hex prefixes and surrounding quotes. Unparsable or empty numbers
    // keep the default. Key names match without regard to case, and the first match wins. F_mct
    // takes only 0 or 1. Floats use the current decimal separator. Empty names are kept as empty,
    // but a missing or empty folder falls back to the executable's folder. Keys outside the
    // FormMainPellmar section are ignored.
    const Case cases[] = {
        {'.', "", {}},
        {'.', "F_wlev=0x10\n", {{"F_wlev", "16"}}},
        {'.', "F_wlev=0X1f\n", {{"F_wlev", "31"}}},
        {'.', "F_wlev=$20\n", {{"F_wlev", "32"}}},
        {'.', "F_wlev=-3\n", {{"F_wlev", "-3"}}},
        {'.', "F_wlev=abc\n", {}},
        {'.', "F_wlev=0x\n", {}},
        {'.', "F_wlev=\n", {}},
        {'.', "F_wlev=\"9\"\n", {{"F_wlev", "9"}}},
        {'.', "f_WLEV=7\nF_wlev=8\n", {{"F_wlev", "7"}}},
        {'.', "F_mct=5\nF_linf=1\n", {{"F_linf", "1"}}},
        {'.', "F_mct=0\n", {{"F_mct", "0"}}},
        {'.', "F_mct=x\n", {}},
        {'.', "F_ratio=12.5\nF_dquant=1e3\n", {{"F_ratio", "12.500000"}, {"F_dquant", "1000.000000"}}},
        {'.', "F_ratio=12,5\n", {}},
        {',', "F_ratio=12,5\n", {{"F_ratio", "12.500000"}}},
        {'.', "F_ratio=\nF_dquant=abc\n", {}},
        {'.', "F_wt=2\nF_gray=-1\n", {{"F_wt", "2"}, {"F_gray", "-1"}}},
        {'.', "FFileName=\nFCurrent=\n", {{"FFileName", ""}, {"FCurrent", ""}}},
        {'.', "FFileName=/opt/codec\n", {{"FFileName", "/opt/codec"}}},
        {'.', "FSrcDir=" + other.string() + "\nFDstDir=" + other.string() + "\n",
         {{"FSrcDir", other.string()}, {"FDstDir", other.string()}}},
        {'.', "FSrcDir=" + (dir_ / "gone").string() + "\nFDstDir=\n", {}},  // back to the executable's folder
        {'.', "FSelfL=300\nFSelfT=-20\n", {{"FSelfL", "300"}, {"FSelfT", "-20"}}},
        {'.', "[Other]\nF_wlev=9\n[FormMainPellmar]\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Set before Load because floats in the file are parsed with the separator in force at
        // read time.
        platform::SetDecimalSeparator(c.separator);
        WriteFile(IniPath(), "[FormMainPellmar]\n" + c.lines);
        Fields expected = Defaults();
        // Overlay the case's changes on a full default snapshot, so every unlisted key is checked
        // against its default.
        for (const auto& [key, value] : c.changed) expected[key] = value;
        EXPECT_EQ(Load(), expected);
    }
    EXPECT_EQ(Load(), Defaults());  // no file at all
    // Malformed values are replaced silently; none of them raises a box.
    EXPECT_TRUE(dialogs_.errors.empty());
}

// A filter of 2 from the file is taken as it is, and the radio group shows it as index 1, its last
// button, yet CheckOptions still refuses it. After the user picks filter 0, CheckOptions fails
// again, because FFileName was read as empty. Each refusal shows one box, in order.
TEST_F(SettingsTest, OutOfRangeFilterReadsButStopsEveryBatch) {
    WriteFile(IniPath(), "[FormMainPellmar]\nF_wt=2\nFFileName=\n");
    TFormMainPellmar form(Environment(), &dialogs_);
    form.show();
    EXPECT_EQ(form.RadioGroup_wt->ItemIndex(), 1);
    form.FJpeg2000Utility->FCancel = false;
    EXPECT_FALSE(form.FJpeg2000Utility->CheckOptions());
    form.RadioGroup_wt->SetItemIndex(0);  // the user picks a filter
    EXPECT_FALSE(form.FJpeg2000Utility->CheckOptions());
    EXPECT_EQ(dialogs_.errors, (std::vector<std::string>{"filter is not 0 or 1.", "File not found. \r\n"}));
}

TEST_F(SettingsTest, WrittenFromTheDefaults) {
    // An unknown key and a foreign section, to show that saving rebuilds the file from scratch
    // instead of merging.
    WriteFile(IniPath(), "[Other]\nx=1\n[FormMainPellmar]\nUnknown=2\n");
    { TFormMainPellmar(Environment(), &dialogs_).show(); }
    // The rewrite keeps only the FormMainPellmar section, with the default values.
    EXPECT_EQ(ReadFile(IniPath()), DefaultFile());

    // Written with the user's decimal separator, read back the same.
    platform::SetDecimalSeparator(',');
    {
        TFormMainPellmar form(Environment(), &dialogs_);
        form.show();
        // Fields are set directly, bypassing the controls; the window's destructor writes them
        // out.
        form.FJpeg2000Utility->F_ratio = 12.5;
        form.FJpeg2000Utility->F_dquant = 0.00005;
        form.FJpeg2000Utility->F_mct = false;
        // A folder that does not exist is saved as the executable's folder, as the FSrcDir check
        // below expects.
        form.FJpeg2000Utility->FSrcDir = (dir_ / "gone").string();
    }
    const std::string text = ReadFile(IniPath());
    EXPECT_NE(text.find("\nF_ratio=12,5\n"), std::string::npos) << text;
    // Small values are written in exponent form with the shortest digits, so 0.00005 becomes 5E-5.
    EXPECT_NE(text.find("\nF_dquant=5E-5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nF_mct=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nFSrcDir=" + Dir() + "\n"), std::string::npos) << text;
    Fields expected = Defaults();
    expected["F_ratio"] = "12.500000";
    expected["F_dquant"] = "0.000050";
    expected["F_mct"] = "0";
    // Reading back with ',' still set recovers 12.5 and 0.00005, which to_string prints as
    // 0.000050.
    EXPECT_EQ(Load(), expected);
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFileAndNamesIt) {
    // A folder whose name holds a line break would inject keys if written raw.
    const fs::path tricky = dir_ / "a\nFCurrent=/elsewhere";
    fs::create_directories(tricky);
    WriteFile(IniPath(), DefaultFile());
    {
        TFormMainPellmar form(Environment(), &dialogs_);
        form.show();
        form.FJpeg2000Utility->FSrcDir = tricky.string();
        // A second change, so an unchanged file shows that the whole save was abandoned, not just
        // the bad key.
        form.FJpeg2000Utility->F_wlev = 9;
    }
    EXPECT_EQ(ReadFile(IniPath()), DefaultFile());
    EXPECT_EQ(dialogs_.errors, std::vector<std::string>{"Unable to write to " + IniPath().string()});
    // The folder holds only Pellmar.ini and the tricky folder, so no other file is left behind by
    // the failed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);  // nothing left beside it
}

TEST_F(SettingsTest, WindowNeverShownWritesNothing) {
    { TFormMainPellmar form(Environment(), &dialogs_); }
    EXPECT_FALSE(fs::exists(IniPath()));
}

}  // namespace
}  // namespace pellmar::testing
