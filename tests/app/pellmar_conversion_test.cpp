// A folder converted both ways from the window with the real codec.
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "bitmaps.h"
#include "pellmar_window_support.h"

namespace pellmar::testing {
namespace {

// Points the batch at two folders and presses one of the two buttons.
void Press(TFormMainPellmar& form, QPushButton* button, const fs::path& from, const fs::path& to) {
    form.FJpeg2000Utility->FSrcDir = from.string();
    form.FJpeg2000Utility->FDstDir = to.string();
    QTest::mouseClick(button, Qt::LeftButton);
}

// Puts the codec beside the window and makes the three folders of a
// conversion both ways.
struct Folders {
    explicit Folders(const fs::path& dir) : src(dir / "src"), jp2(dir / "jp2"), back(dir / "back") {
        fs::copy_file(TUVIK_CODEC, dir / "tuvik");
        for (const fs::path& p : {src, jp2, back}) fs::create_directories(p);
    }
    fs::path src, jp2, back;
};

// The bitmap holds exactly the colours of its description.
void ExpectPixels(const fs::path& bmp, const test::BitmapSpec& spec) {
    const QImage image(QString::fromStdString(bmp.string()));
    ASSERT_EQ(image.size(), QSize(spec.width, spec.height)) << bmp;
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            const test::Rgb e = test::ExpectedColour(spec, x, y);
            ASSERT_EQ(image.pixel(x, y), qRgb(e[0], e[1], e[2])) << bmp << " " << x << "," << y;
        }
    }
}

TEST_F(WindowTest, ConvertsAFolderBothWaysWithTheCodec) {
    const auto [src, jp2, back] = Folders(dir_);

    test::BitmapSpec colour;
    colour.width = 13;
    colour.height = 7;
    colour.colour = [](int x, int y) { return test::Rgb{uint8_t(x * 19), uint8_t(y * 31), uint8_t(x * y)}; };
    test::BitmapSpec palette = colour;
    palette.bits = 8;
    palette.palette = test::RandomPalette(7);
    palette.index = [](int x, int y) { return uint8_t(x * 7 + y); };
    test::WriteFile((src / "colour.bmp").string(), test::EncodeBitmap(colour));
    test::WriteFile((src / "palette.bmp").string(), test::EncodeBitmap(palette));

    FakeDialogs dialogs;
    TFormMainPellmar form(Environment(), &dialogs);
    form.show();
    Press(form, form.ButtonBmpToJp2, src, jp2);
    Press(form, form.ButtonJp2ToBmp, jp2, back);

    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    EXPECT_TRUE(dialogs.reports.empty()) << ReportBody(dialogs.reports.front());
    EXPECT_EQ(test::FolderEntries(jp2.string()), (std::vector<std::string>{"colour.jp2", "palette.jp2"}));
    for (const auto& [name, spec] : {std::pair{"colour.bmp", colour}, std::pair{"palette.bmp", palette}})
        ExpectPixels(back / name, spec);  // lossless
    // The temporary 24-bit copy of the palettized bitmap is gone.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Tmp")) << entry.path();
}

// One bitmap of three is cut short: the other two convert, and the window
// shows one report naming the file with the codec's words about it.
TEST_F(WindowTest, BatchShowsTheFilesTheCodecRefused) {
    fs::copy_file(TUVIK_CODEC, dir_ / "tuvik");
    const fs::path src = dir_ / "src";
    const fs::path jp2 = dir_ / "jp2";
    for (const fs::path& p : {src, jp2}) fs::create_directories(p);
    test::BitmapSpec colour;
    colour.width = 9;
    colour.height = 4;
    colour.colour = [](int x, int y) { return test::Rgb{uint8_t(x * 19), uint8_t(y * 31), uint8_t(x * y)}; };
    const std::vector<uint8_t> whole = test::EncodeBitmap(colour);
    test::WriteFile((src / "a.bmp").string(), whole);
    test::WriteFile((src / "b.bmp").string(), std::vector<uint8_t>(whole.begin(), whole.end() - 30));
    test::WriteFile((src / "c.bmp").string(), whole);

    FakeDialogs dialogs;
    TFormMainPellmar form(Environment(), &dialogs);
    form.show();
    Press(form, form.ButtonBmpToJp2, src, jp2);

    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    ASSERT_EQ(dialogs.reports.size(), 1u);
    EXPECT_EQ(ReportSummary(dialogs.reports[0]),
              "3 files in " + src.string() + ": 2 converted, 0 converted with a warning, 1 not converted.");
    EXPECT_EQ(ReportBody(dialogs.reports[0]),
              "These files were not converted:\r\nb.bmp\r\n    it is cut short: its pixel data need 112 bytes from "
              "offset 54, the file holds 82; 2 of its 4 rows are missing or incomplete");
    EXPECT_EQ(test::FolderEntries(jp2.string()), (std::vector<std::string>{"a.jp2", "c.jp2"}));
    EXPECT_EQ(form.ProgressBar->value(), 0);
}

// Which cut-short bitmap the codec refuses and which ends the batch: a
// grey-ramp bitmap goes to the codec as it is, so it is listed and the batch
// goes on; a colour-palette bitmap is read for its 24-bit copy, so it ends
// the batch with a box of its own, after the report of the earlier runs.
TEST_F(WindowTest, CutShortPalettizedBitmapsAreListedOrEndTheBatch) {
    const auto [src, jp2, back] = Folders(dir_);
    test::BitmapSpec grey;
    grey.width = 6;
    grey.height = 4;
    grey.bits = 8;
    grey.palette = test::GreyRamp();
    grey.index = [](int x, int y) { return uint8_t(x * 40 + y); };
    test::BitmapSpec colour = grey;
    colour.palette = test::RandomPalette(3);
    auto cut = [](std::vector<uint8_t> bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end() - 10); };
    test::WriteFile((src / "a.bmp").string(), cut(test::EncodeBitmap(grey)));
    test::WriteFile((src / "b.bmp").string(), test::EncodeBitmap(grey));
    test::WriteFile((src / "c.bmp").string(), cut(test::EncodeBitmap(colour)));
    test::WriteFile((src / "d.bmp").string(), test::EncodeBitmap(grey));

    FakeDialogs dialogs;
    TFormMainPellmar form(Environment(), &dialogs);
    form.show();
    Press(form, form.ButtonBmpToJp2, src, jp2);

    const std::string c = (src / "c.bmp").string();
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"report", "error"}));
    ASSERT_EQ(dialogs.reports.size(), 1u);
    EXPECT_EQ(ReportSummary(dialogs.reports[0]), "4 files in " + src.string() +
                                                     ": 1 converted, 0 converted with a warning, 1 not converted; "
                                                     "the batch stopped before the other 2.");
    const std::string body = ReportBody(dialogs.reports[0]);
    EXPECT_TRUE(body.starts_with("These files were not converted:\r\na.bmp\r\n    it is cut short")) << body;
    EXPECT_EQ(body.find("c.bmp"), std::string::npos) << body;
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find(c), std::string::npos) << dialogs.errors[0];
    EXPECT_NE(dialogs.errors[0].find("cut short"), std::string::npos) << dialogs.errors[0];
    EXPECT_EQ(test::FolderEntries(jp2.string()), (std::vector<std::string>{"b.jp2"}));
}

// A .jp2 whose colour profile cannot be read: the codec shows it without the
// profile and warns, which is no failure: the bitmap is there, and the
// window's report names the file among the warnings with the codec's line.
TEST_F(WindowTest, BatchTakesTheCodecsWarningForNoFailure) {
    const auto [src, jp2, back] = Folders(dir_);
    test::BitmapSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.colour = [](int x, int y) { return test::Rgb{uint8_t(x * 40), uint8_t(y * 70), uint8_t(x + y)}; };
    test::WriteFile((src / "a.bmp").string(), test::EncodeBitmap(spec));

    FakeDialogs dialogs;
    TFormMainPellmar form(Environment(), &dialogs);
    form.show();
    Press(form, form.ButtonBmpToJp2, src, jp2);
    // The colour box's method becomes "profile": its last four bytes are then
    // a profile too short to read.
    std::vector<uint8_t> file = test::ReadFile((jp2 / "a.jp2").string());
    const std::string colr = "colr";
    const auto at = std::search(file.begin(), file.end(), colr.begin(), colr.end());
    ASSERT_NE(at, file.end());
    ASSERT_EQ(at[4], 1);
    at[4] = 2;
    test::WriteFile((jp2 / "a.jp2").string(), file);
    Press(form, form.ButtonJp2ToBmp, jp2, back);

    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    ASSERT_EQ(dialogs.reports.size(), 1u);
    EXPECT_EQ(ReportSummary(dialogs.reports[0]),
              "1 file in " + jp2.string() + ": 0 converted, 1 converted with a warning, 0 not converted.");
    const std::string body = ReportBody(dialogs.reports[0]);
    EXPECT_TRUE(body.starts_with("These files were converted with a warning:\r\na.jp2\r\n"
                                 "    warning: its colour profile cannot be read ("))
        << body;
    ExpectPixels(back / "a.bmp", spec);
}

}  // namespace
}  // namespace pellmar::testing
