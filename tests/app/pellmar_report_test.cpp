// The report at the end of a batch, shown by the window's own dialog: it
// fits the screen's available area whatever the number of files, names each
// file once, and closes on Return and Escape.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <map>

#include "pellmar_window_support.h"

namespace pellmar::testing {
namespace {

// What the test saw of the report while it was open.
struct ReportSeen {
    int reports = 0;
    QRect frame;
    QRect area;
    QString summary;
    QString files;
    bool buttonInView = false;
    bool buttonInViewWhenSmall = false;
    bool scrolls = false;
    bool resizable = false;
    bool selectable = false;
    bool closedByKey = true;
    std::vector<QString> boxes;  // any other box, which ends the batch
};

// Watches for the report while the batch runs and after it: notes what it
// shows, then presses `key` in its list of files. A report that the key did
// not close is noted and closed, so the test goes on.
class ReportWatcher {
public:
    ReportWatcher(ReportSeen& seen, Qt::Key key) : seen_(seen), key_(key) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(5);
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen_.boxes.push_back(box->text());
            box->button(QMessageBox::Ok)->click();
            return;
        }
        auto* dialog = qobject_cast<TReportDialog*>(modal);
        if (!dialog) return;
        if (dialog == pressed_) {
            seen_.closedByKey = false;
            dialog->reject();
            return;
        }
        ++seen_.reports;
        seen_.frame = dialog->frameGeometry();
        seen_.area = dialog->screen()->availableGeometry();
        seen_.summary = dialog->Summary->text();
        seen_.files = dialog->Files->toPlainText();
        seen_.buttonInView = InView(dialog);
        seen_.scrolls = dialog->Files->verticalScrollBar()->maximum() > 0;
        seen_.resizable = dialog->isSizeGripEnabled() && dialog->minimumSize() != dialog->maximumSize();
        seen_.selectable = dialog->Files->isReadOnly() &&
                           dialog->Files->textInteractionFlags().testFlags(Qt::TextSelectableByMouse |
                                                                           Qt::TextSelectableByKeyboard);
        // Made as small as it goes, the button stays on it.
        const QSize size = dialog->size();
        dialog->resize(1, 1);
        QApplication::processEvents();
        seen_.buttonInViewWhenSmall = InView(dialog);
        dialog->resize(size);
        pressed_ = dialog;
        QTest::keyClick(dialog->Files, key_);
    }

    static bool InView(TReportDialog* dialog) {
        const QRect button(dialog->ButtonOk->mapTo(dialog, QPoint(0, 0)), dialog->ButtonOk->size());
        return dialog->ButtonOk->isVisible() && dialog->rect().contains(button) &&
               !dialog->ButtonOk->visibleRegion().isEmpty();
    }

    ReportSeen& seen_;
    Qt::Key key_;
    QTimer poll_;
    TReportDialog* pressed_ = nullptr;
};

// The summary's three counts, the files left and the folder it names.
struct Summary {
    int files = -1, converted = -1, warned = -1, failed = -1, left = 0;
    QString folder;
};
Summary ReadSummary(const QString& text) {
    static const QRegularExpression form(
        "^(\\d+) files? in (.+): (\\d+) converted, (\\d+) converted with a warning, (\\d+) not converted"
        "(?:; the batch stopped before the other (\\d+))?\\.$");
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return {};
    return {m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt(),
            m.captured(6).toInt(), m.captured(2)};
}

enum class Mix { Failures, Warnings, Both, Neither };

// The fake codec's verdict on the i-th file: f fails, w warns, c converts.
char Kind(Mix mix, int i) {
    switch (mix) {
        case Mix::Failures: return i % 2 == 0 ? 'f' : 'c';
        case Mix::Warnings: return i % 2 == 0 ? 'w' : 'c';
        case Mix::Both: return "fwc"[i % 3];
        case Mix::Neither: return 'c';
    }
    return 'c';
}

class ReportTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Refuses the files named "nnnnn-f…", warns of those named
        // "nnnnn-w…", in the real codec's words; converts nothing, which the
        // batch does not look at.
        const fs::path codec = dir_ / "tuvik";
        WriteFile(codec,
                  "#!/bin/sh\n"
                  "case \"${2##*/}\" in\n"
                  "  ????""?-f*) printf 'tuvik: cannot decode \"%s\": 1 of its 1 tiles is missing or cut short\\n' \"$2\" >&2;"
                  " exit 1;;\n"
                  "  ????""?-w*) printf 'tuvik: warning: \"%s\": it has no end marker, so it may have been cut short\\n' \"$2\" "
                  ">&2;;\n"
                  "esac\n");
        fs::permissions(codec, fs::perms::owner_all);
    }
};

// Batches of 1, 150 and 2,000 files with failures, warnings or both, run
// from the window with its own dialogs.
TEST_F(ReportTest, ReportFitsTheScreenAndNamesEachFileOnce) {
    struct Case {
        int files;
        Mix mix;
        int cancelAt = 0;  // the progress at which cancel is pressed; 0: never
    };
    const Case cases[] = {
        {1, Mix::Failures},   {1, Mix::Warnings},   {2, Mix::Both},  // one file cannot have both
        {150, Mix::Failures}, {150, Mix::Warnings}, {150, Mix::Both},
        {2000, Mix::Failures}, {2000, Mix::Warnings}, {2000, Mix::Both},
        {150, Mix::Both, 60}, {150, Mix::Neither},
    };
    TFormMainPellmar form(Environment());
    form.show();
    int run = 0;
    for (const Case& c : cases) {
        const Qt::Key key = run % 2 == 0 ? Qt::Key_Return : Qt::Key_Escape;
        SCOPED_TRACE(::testing::Message() << c.files << " files, mix " << static_cast<int>(c.mix) << ", cancel at "
                                          << c.cancelAt << ", closed by " << (key == Qt::Key_Return ? "Return" : "Escape"));
        const fs::path src = dir_ / ("src" + std::to_string(run));
        const fs::path dst = dir_ / ("dst" + std::to_string(run));
        ++run;
        fs::create_directories(src);
        fs::create_directories(dst);
        // Each file's name tells the fake codec its verdict; from 150 files
        // on, one name is wider than any screen.
        std::map<std::string, char> kinds;  // in the batch's order
        for (int i = 0; i < c.files; ++i) {
            const char kind = Kind(c.mix, i);
            char number[16];
            std::snprintf(number, sizeof number, "%05d-", i);
            std::string name = number + std::string(1, kind);
            if (c.files >= 150 && i == 3) name += std::string(200, 'x');
            name += ".jp2";
            WriteFile(src / name, "");
            kinds[name] = kind;
        }
        form.FJpeg2000Utility->FSrcDir = src.string();
        form.FJpeg2000Utility->FDstDir = dst.string();

        QTimer cancel;
        if (c.cancelAt) {
            QObject::connect(&cancel, &QTimer::timeout, [&] {
                if (form.ProgressBar->value() == c.cancelAt && form.ButtonCancel->isEnabled())
                    QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
            });
            cancel.start(0);
        }
        ReportSeen seen;
        {
            ReportWatcher watcher(seen, key);
            QTest::mouseClick(form.ButtonJp2ToBmp, Qt::LeftButton);
            cancel.stop();
        }
        EXPECT_TRUE(seen.boxes.empty()) << seen.boxes.front().toStdString();

        // What the batch did, from the names: files it got to and their kinds.
        const int reached = c.cancelAt ? c.cancelAt : c.files;
        int converted = 0;
        std::vector<std::string> failed, warned;
        int i = 0;
        for (const auto& [name, kind] : kinds) {
            if (i++ >= reached) break;
            if (kind == 'f') failed.push_back(name);
            if (kind == 'w') warned.push_back(name);
            if (kind == 'c') ++converted;
        }
        if (failed.empty() && warned.empty()) {
            EXPECT_EQ(seen.reports, 0);
            continue;
        }
        ASSERT_EQ(seen.reports, 1);
        EXPECT_TRUE(seen.closedByKey);

        EXPECT_TRUE(seen.area.contains(seen.frame)) << "frame " << seen.frame.x() << "," << seen.frame.y() << " "
                                                   << seen.frame.width() << "x" << seen.frame.height();
        EXPECT_TRUE(seen.buttonInView);
        EXPECT_TRUE(seen.buttonInViewWhenSmall);
        EXPECT_TRUE(seen.resizable);
        EXPECT_TRUE(seen.selectable);
        if (c.files >= 150) {
            EXPECT_TRUE(seen.scrolls);
        }

        const Summary summary = ReadSummary(seen.summary);
        EXPECT_EQ(summary.files, c.files) << seen.summary.toStdString();
        EXPECT_EQ(summary.converted, converted);
        EXPECT_EQ(summary.warned, static_cast<int>(warned.size()));
        EXPECT_EQ(summary.failed, static_cast<int>(failed.size()));
        EXPECT_EQ(summary.left, c.files - reached);
        EXPECT_EQ(summary.folder.toStdString(), src.string());

        // Failures first, then warnings, each file once and no path.
        const QString body = seen.files;
        EXPECT_FALSE(body.contains(QString::fromStdString(dir_.string()))) << body.left(2000).toStdString();
        const qsizetype warnedPart = body.indexOf("These files were converted with a warning:");
        EXPECT_EQ(body.startsWith("These files were not converted:\n"), !failed.empty());
        EXPECT_EQ(warnedPart >= 0, !warned.empty());
        for (const auto& [name, kind] : kinds) {
            const QString shown = QString::fromStdString(name);
            const bool listed = std::find(failed.begin(), failed.end(), name) != failed.end() ||
                                std::find(warned.begin(), warned.end(), name) != warned.end();
            ASSERT_EQ(body.count(shown), listed ? 1 : 0) << name;
            const bool inWarnedPart = warnedPart >= 0 && body.indexOf(shown) > warnedPart;
            if (listed) {
                EXPECT_EQ(inWarnedPart, kind == 'w') << name;
            }
        }
        // Under each file, the codec's line without its name or the path.
        EXPECT_EQ(body.count("\n    cannot decode it: 1 of its 1 tiles is missing or cut short"),
                  static_cast<int>(failed.size()));
        EXPECT_EQ(body.count("\n    warning: it has no end marker, so it may have been cut short"),
                  static_cast<int>(warned.size()));
        EXPECT_EQ(body.count('\n') + 1, static_cast<qsizetype>(2 * (failed.size() + warned.size()) +
                                                              (failed.empty() ? 0 : 1) + (warned.empty() ? 0 : 1) +
                                                              (failed.empty() || warned.empty() ? 0 : 1)));
    }
}

// Copy puts the summary and the files on the clipboard, to be sent on, and
// leaves the report open.
TEST_F(WindowTest, ReportCopiesItsTextForSending) {
    TBatchReport report;
    report.SourceFolder = "/home/user/jp2";
    report.Codec = "/opt/pellmar/tuvik";
    report.Files = 3;
    report.Converted = 1;
    report.Failures = {{"/home/user/jp2/e.jp2", {"tuvik: cannot decode \"/home/user/jp2/e.jp2\": cut"}}};
    report.Warnings = {{"/home/user/jp2/b.jp2", {"tuvik: warning: \"/home/user/jp2/b.jp2\": no end"}}};
    TReportDialog dialog(report, nullptr);
    dialog.show();
    QTest::mouseClick(dialog.ButtonCopy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "3 files in /home/user/jp2: 1 converted, 1 converted with a warning, 1 not converted.\n\n"
              "These files were not converted:\ne.jp2\n    cannot decode it: cut\n\n"
              "These files were converted with a warning:\nb.jp2\n    warning: no end");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.ButtonOk->isDefault());
    EXPECT_FALSE(dialog.ButtonCopy->autoDefault());
}

}  // namespace
}  // namespace pellmar::testing
