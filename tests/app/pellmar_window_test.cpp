/*
 * Drives the main window through its widgets with QtTest on the offscreen application. The tests
 * cover layout and tab order, how typing and clicks reach the FJpeg2000Utility fields, the folder
 * choosers, message boxes, and batch runs with the shell-script codec from the support header.
 * FormTest builds and shows one window per test and keeps u_ pointing at its utility. BatchTest
 * adds five source files and a zero-interval timer that fires whenever the batch yields to the
 * event loop, so a test can inspect or act on the window in the middle of a batch. Boxes go to
 * FakeDialogs, except in the chooser and ToolkitBoxes tests, which drive the real dialogs.
 */
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <map>

#include "pellmar_window_support.h"

namespace pellmar::testing {
namespace {

// Edits show unconfirmed or rejected text in red and confirmed text in black.
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

// Reads the Text role of the palette, which is where the window records an edit's state.
QColor TextColour(const QWidget* edit) { return edit->palette().color(QPalette::Text); }

// Clicks on the indicator, where a check box or radio button takes a click.
void ClickButton(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2)); }

// The next control that Tab reaches.
QWidget* NextTab(QWidget* widget) {
    // Steps along the focus chain and skips widgets that Tab passes over, such as labels and group
    // boxes.
    do widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus));
    return widget;
}

// Runs the event loop until it has waited for events at least once.
void RunIdle() {
    // The 20 ms single-shot timer ends the loop, so queued events and idle processing run before
    // RunIdle returns.
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

// Retypes a value the way a user would: focus, select all, delete, type, then confirm with Return.
void TypeAndEnter(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    // Delete on the full selection empties the edit, so keyClicks starts from empty text.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

class FormTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // dialogs_ is declared before form_, so it outlives the window, whose destructor may still
        // report a failed save.
        form_ = std::make_unique<TFormMainPellmar>(Environment(), &dialogs_);
        form_->show();
        // Also lets the window run its first idle update before any test looks at it.
        RunIdle();  // up and idle, as a user first sees it
        u_ = form_->FJpeg2000Utility.get();
    }
    void TearDown() override {
        // The window is destroyed first, so it saves its settings while the folder still exists;
        // the base TearDown then removes the folder.
        form_.reset();
        WindowTest::TearDown();
    }

    FakeDialogs dialogs_;
    std::unique_ptr<TFormMainPellmar> form_;
    // Not owning; the window owns the utility, and tests check that later showings keep the same
    // object.
    TJpeg2000Utility* u_ = nullptr;
};

TEST_F(FormTest, WindowHoldsTheDesignedControls) {
    TFormMainPellmar& f = *form_;
    EXPECT_EQ(f.windowTitle(), "Pellmar Ver.1.01.00");
    EXPECT_EQ(f.size(), QSize(632, 291));
    // Equal minimum and maximum sizes make the window fixed in size.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(f.font().pixelSize(), 12);

    struct Control {
        QWidget* widget;
        const char* name;
        QWidget* parent;
        QRect geometry;
    };
    const Control controls[] = {
        {f.ProgressBar, "ProgressBar", &f, {0, 275, 632, 16}},
        {f.GroupBoxSrcDir, "GroupBoxSrcDir", &f, {4, 4, 413, 41}},
        {f.EditSrcDir, "EditSrcDir", f.GroupBoxSrcDir, {8, 16, 373, 20}},
        {f.ButtonSrcDir, "ButtonSrcDir", f.GroupBoxSrcDir, {384, 16, 21, 21}},
        {f.GroupBoxDstDir, "GroupBoxDstDir", &f, {4, 48, 413, 41}},
        {f.EditDstDir, "EditDstDir", f.GroupBoxDstDir, {8, 16, 373, 20}},
        {f.ButtonDstDir, "ButtonDstDir", f.GroupBoxDstDir, {384, 16, 21, 21}},
        {f.GroupBoxExecute, "GroupBoxExecute", &f, {420, 4, 209, 85}},
        {f.ButtonBmpToJp2, "ButtonBmpToJp2", f.GroupBoxExecute, {8, 16, 93, 29}},
        {f.ButtonJp2ToBmp, "ButtonJp2ToBmp", f.GroupBoxExecute, {8, 48, 93, 29}},
        {f.ButtonCancel, "ButtonCancel", f.GroupBoxExecute, {108, 48, 93, 29}},
        {f.GroupBoxOption, "GroupBoxOption", &f, {4, 92, 625, 177}},
        {f.Label_wlev, "Label_wlev", f.GroupBoxOption, {56, 76, 336, 12}},
        {f.Label_ratio, "Label_ratio", f.GroupBoxOption, {56, 96, 228, 12}},
        {f.Label_dquant, "Label_dquant", f.GroupBoxOption, {56, 156, 456, 12}},
        {f.CheckBox_mct, "CheckBox_mct", f.GroupBoxOption, {8, 16, 609, 17}},
        {f.Edit_wlev, "Edit_wlev", f.GroupBoxOption, {8, 72, 41, 20}},
        {f.Edit_ratio, "Edit_ratio", f.GroupBoxOption, {8, 92, 41, 20}},
        {f.RadioGroup_gray, "RadioGroup_gray", f.GroupBoxOption, {8, 116, 609, 33}},
        {f.Edit_dquant, "Edit_dquant", f.GroupBoxOption, {8, 152, 41, 20}},
        {f.RadioGroup_wt, "RadioGroup_wt", f.GroupBoxOption, {8, 36, 609, 33}},
    };
    // Each control must have its design name, parent and geometry, where geometry is in the
    // parent's coordinates.
    for (const Control& c : controls) {
        EXPECT_EQ(c.widget->objectName(), c.name);
        EXPECT_EQ(c.widget->parentWidget(), c.parent) << c.name;
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.name;
    }

    EXPECT_EQ(f.ButtonBmpToJp2->text(), "bmp -> jp2");
    EXPECT_EQ(f.ButtonJp2ToBmp->text(), "jp2 -> bmp");
    EXPECT_EQ(f.ButtonCancel->text(), "cancel");
    EXPECT_EQ(f.ButtonSrcDir->text(), "");
    EXPECT_EQ(f.RadioGroup_wt->title(), "Specifies wavelet transform filter bank");
    EXPECT_EQ(f.RadioGroup_gray->Button(2)->text(), "never");

    // Tab order within the option group follows the design.
    EXPECT_EQ(NextTab(f.ButtonCancel), f.CheckBox_mct);
    // Each radio button is its own tab stop, so Tab goes from the check box to the first wt
    // button, and from the second wt button on to Edit_wlev.
    EXPECT_EQ(NextTab(f.CheckBox_mct), f.RadioGroup_wt->Button(0));
    EXPECT_EQ(NextTab(f.RadioGroup_wt->Button(1)), f.Edit_wlev);
    EXPECT_EQ(NextTab(f.Edit_ratio), f.RadioGroup_gray->Button(0));
    EXPECT_EQ(NextTab(f.RadioGroup_gray->Button(2)), f.Edit_dquant);
}

// The first showing reads the file and fills the controls. Rewriting the file and showing again
// must neither reread it nor replace the utility.
TEST_F(FormTest, FirstShowingFillsTheControlsAndLaterShowingsReadNothing) {
    EXPECT_EQ(form_->EditSrcDir->text().toStdString(), Dir());
    EXPECT_EQ(form_->EditDstDir->text().toStdString(), Dir());
    EXPECT_TRUE(form_->CheckBox_mct->isChecked());
    EXPECT_EQ(form_->RadioGroup_wt->ItemIndex(), 0);
    EXPECT_EQ(form_->Edit_wlev->text(), "5");
    // Float edits show two decimals.
    EXPECT_EQ(form_->Edit_ratio->text(), "0.00");
    EXPECT_EQ(form_->RadioGroup_gray->ItemIndex(), 0);
    EXPECT_EQ(form_->Edit_dquant->text(), "0.00");
    EXPECT_EQ(TextColour(form_->Edit_wlev), kBlack);
    EXPECT_EQ(u_->FProgressBar != nullptr, true);
    // After the idle run in SetUp the cancel controls are still off, so no cancel request is
    // outstanding at start.
    EXPECT_FALSE(form_->ButtonCancel->isEnabled());  // no batch has run
    EXPECT_FALSE(form_->ActionCancel->isEnabled());

    WriteFile(IniPath(), "[FormMainPellmar]\nF_wlev=9\n");
    form_->hide();
    form_->show();
    EXPECT_EQ(form_->FJpeg2000Utility.get(), u_);
    EXPECT_EQ(u_->F_wlev, 5);
    EXPECT_EQ(form_->Edit_wlev->text(), "5");
}

TEST_F(FormTest, TypingTurnsRedAndEnterConfirmsWithChecks) {
    using Field = std::function<double(const TJpeg2000Utility&)>;
    // Each getter returns its field as a double, so one table covers both the integer edit and the
    // float edits.
    const Field wlev = [](const TJpeg2000Utility& u) { return u.F_wlev; };
    const Field ratio = [](const TJpeg2000Utility& u) { return u.F_ratio; };
    const Field dquant = [](const TJpeg2000Utility& u) { return u.F_dquant; };
    struct Case {
        QLineEdit* edit;
        Field field;
        char separator;
        const char* typed;
        double value;         // the field afterwards
        const char* shown;    // the text afterwards
        const char* error;    // the box, or none
    };
    TFormMainPellmar& f = *form_;
    // Integers accept hex with 0x or $ and surrounding spaces. A value refused by parsing or range
    // leaves the field unchanged, keeps the typed text, turns it red and shows one box. Accepted
    // text is rewritten in canonical form: decimal integers, and floats with two decimals in the
    // current separator, so 12,5 typed under ',' shows 12,50. Range boxes echo the parsed value,
    // so -0.00005 appears as -5E-5.
    const Case cases[] = {
        {f.Edit_wlev, wlev, '.', "12", 12, "12", nullptr},
        {f.Edit_wlev, wlev, '.', " 0 ", 0, "0", nullptr},
        {f.Edit_wlev, wlev, '.', "$1F", 31, "31", nullptr},
        {f.Edit_wlev, wlev, '.', "0x10", 16, "16", nullptr},
        {f.Edit_wlev, wlev, '.', "-1", 5, "-1", "Data is Under. Limit of -1 is 0 - 2147483647."},
        {f.Edit_wlev, wlev, '.', "abc", 5, "abc", "Cannot Change String To Integer"},
        {f.Edit_wlev, wlev, '.', "2147483647", 5, "2147483647", "Cannot Change String To Integer"},
        {f.Edit_wlev, wlev, '.', "2147483648", 5, "2147483648", "Cannot Change String To Integer"},
        {f.Edit_ratio, ratio, '.', "12.5", 12.5, "12.50", nullptr},
        {f.Edit_ratio, ratio, '.', "100", 100, "100.00", nullptr},
        {f.Edit_ratio, ratio, '.', "150", 0, "150", "Data is Over. Limit of 150 is 0 - 100."},
        {f.Edit_ratio, ratio, '.', "-0.1", 0, "-0.1", "Data is Under. Limit of -0.1 is 0 - 100."},
        {f.Edit_ratio, ratio, '.', "12,5", 0, "12,5", "Cannot Change String To Float"},
        {f.Edit_ratio, ratio, ',', "12,5", 12.5, "12,50", nullptr},
        {f.Edit_ratio, ratio, ',', "100,5", 0, "100,5", "Data is Over. Limit of 100,5 is 0 - 100."},
        {f.Edit_ratio, ratio, '.', "", 0, "", "Cannot Change String To Float"},
        {f.Edit_dquant, dquant, '.', "1e3", 1000, "1000.00", nullptr},
        {f.Edit_dquant, dquant, '.', "0.00005", 0.00005, "0.00", nullptr},
        {f.Edit_dquant, dquant, '.', "3e9", 0, "3e9", "Data is Over. Limit of 3000000000 is 0 - 2147483647."},
        {f.Edit_dquant, dquant, '.', "-0.00005", 0, "-0.00005", "Data is Under. Limit of -5E-5 is 0 - 2147483647."},
        {f.Edit_dquant, dquant, '.', "1e400", 0, "1e400", "Cannot Change String To Float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        platform::SetDecimalSeparator(c.separator);
        form_->ShowSettings();  // start from the confirmed defaults, in black
        dialogs_.errors.clear();
        TypeAndEnter(c.edit, c.typed);
        EXPECT_EQ(c.field(*u_), c.value);
        EXPECT_EQ(c.edit->text().toStdString(), c.shown);
        EXPECT_EQ(TextColour(c.edit), c.error ? kRed : kBlack);
        EXPECT_EQ(dialogs_.errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        // Restore the values that the value column treats as unchanged: 5 for wlev and 0 for both
        // floats.
        u_->F_wlev = 5;
        u_->F_ratio = 0;
        u_->F_dquant = 0;
    }
}

TEST_F(FormTest, FolderEditsTakeOnlyExistingFolders) {
    const fs::path other = dir_ / "other folder";
    fs::create_directories(other);
    struct Case {
        QLineEdit* edit;
        // A pointer to member lets one loop check both folder fields.
        std::string TJpeg2000Utility::*field;
    };
    for (const Case& c : {Case{form_->EditSrcDir, &TJpeg2000Utility::FSrcDir},
                          Case{form_->EditDstDir, &TJpeg2000Utility::FDstDir}}) {
        // Leading spaces and a trailing tab are trimmed before the folder is checked for
        // existence.
        TypeAndEnter(c.edit, QString::fromStdString("  " + (dir_ / "missing").string() + "\t"));
        EXPECT_EQ(c.edit->text().toStdString(), (dir_ / "missing").string());  // trimmed all the same
        EXPECT_EQ(TextColour(c.edit), kRed);
        // A missing folder is refused without a box (checked at the end): red text, and the
        // confirmed folder kept.
        EXPECT_EQ(u_->*c.field, Dir());

        TypeAndEnter(c.edit, QString::fromStdString(" " + other.string() + " "));
        EXPECT_EQ(c.edit->text().toStdString(), other.string());
        EXPECT_EQ(TextColour(c.edit), kBlack);
        // An existing folder is confirmed: black text, trimmed, and stored in the field.
        EXPECT_EQ(u_->*c.field, other.string());

        // Typing without Enter: red, and the folder stays the confirmed one.
        QTest::keyClicks(c.edit, "x");
        EXPECT_EQ(TextColour(c.edit), kRed);
        EXPECT_EQ(u_->*c.field, other.string());
    }
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(FormTest, EnterIsSwallowedAndOtherKeysPassOn) {
    // Enter reaches neither the edit nor the window: a default button would
    // otherwise fire.
    bool reached = false;
    QObject::connect(form_->Edit_wlev, &QLineEdit::returnPressed, [&] { reached = true; });
    // Return still confirms the value, since F_wlev becomes 7, yet returnPressed is never emitted.
    TypeAndEnter(form_->Edit_wlev, "7");
    EXPECT_FALSE(reached);
    EXPECT_EQ(form_->Edit_wlev->text(), "7");
    EXPECT_EQ(u_->F_wlev, 7);
}

// FUpdating marks the window's own updates to its controls. While it is set, clicks and typing
// change the controls but reach no field and turn nothing red.
TEST_F(FormTest, ClicksChangeOptionsUnlessUpdating) {
    ClickButton(form_->CheckBox_mct);
    EXPECT_FALSE(u_->F_mct);
    ClickButton(form_->RadioGroup_wt->Button(1));
    EXPECT_EQ(u_->F_wt, 1);
    ClickButton(form_->RadioGroup_gray->Button(2));
    EXPECT_EQ(u_->F_gray, 2);
    ClickButton(form_->CheckBox_mct);
    EXPECT_TRUE(u_->F_mct);
    // Back to unchecked with F_mct false, so the click made under FUpdating below checks the box
    // without touching the field.
    ClickButton(form_->CheckBox_mct);

    form_->FUpdating = true;
    ClickButton(form_->CheckBox_mct);
    ClickButton(form_->RadioGroup_wt->Button(0));
    ClickButton(form_->RadioGroup_gray->Button(1));
    QTest::keyClicks(form_->Edit_wlev, "3");
    form_->FUpdating = false;
    EXPECT_TRUE(form_->CheckBox_mct->isChecked());
    EXPECT_EQ(form_->RadioGroup_gray->ItemIndex(), 1);
    EXPECT_FALSE(u_->F_mct);
    EXPECT_EQ(u_->F_wt, 1);
    EXPECT_EQ(u_->F_gray, 2);
    EXPECT_EQ(TextColour(form_->Edit_wlev), kBlack);
}

TEST_F(FormTest, ShowSettingsChangesNoFieldAndClampsIndices) {
    struct Case {
        int wt, gray;
        int shownWt, shownGray;
    };
    // wt has two buttons and gray three. Values past the end show the last button, and -1 shows
    // nothing selected. For example, wt 7 shows index 1 and gray -1 stays -1.
    for (const Case& c : {Case{1, 2, 1, 2}, Case{2, 3, 1, 2}, Case{7, -1, 1, -1}, Case{-1, 0, -1, 0}}) {
        u_->F_wt = c.wt;
        u_->F_gray = c.gray;
        u_->F_mct = false;
        u_->F_ratio = 12.5;
        form_->ShowSettings();
        // ShowSettings clears FUpdating when it finishes, so later clicks reach the fields again.
        EXPECT_FALSE(form_->FUpdating);
        EXPECT_EQ(form_->RadioGroup_wt->ItemIndex(), c.shownWt);
        EXPECT_EQ(form_->RadioGroup_gray->ItemIndex(), c.shownGray);
        EXPECT_EQ(u_->F_wt, c.wt);  // the click events during ShowSettings changed nothing
        EXPECT_EQ(u_->F_gray, c.gray);
        EXPECT_FALSE(form_->CheckBox_mct->isChecked());
        EXPECT_EQ(form_->Edit_ratio->text(), "12.50");
        EXPECT_EQ(TextColour(form_->Edit_ratio), kBlack);
    }
}

TEST_F(FormTest, FolderChoosers) {
    const fs::path chosen = dir_ / "chosen";
    fs::create_directories(chosen);
    dialogs_.chosen = chosen.string();
    // Typed text makes the source edit red and unconfirmed before the chooser opens.
    QTest::keyClicks(form_->EditSrcDir, "typed");
    QTest::mouseClick(form_->ButtonSrcDir, Qt::LeftButton);
    QTest::mouseClick(form_->ButtonDstDir, Qt::LeftButton);
    ASSERT_EQ(dialogs_.choosers.size(), 2u);
    // Each chooser starts at the confirmed folder, not at the typed text. Only the destination
    // chooser may create a folder.
    EXPECT_EQ(dialogs_.choosers[0], std::make_pair(Dir(), false));
    EXPECT_EQ(dialogs_.choosers[1], std::make_pair(Dir(), true));  // the destination may be created
    EXPECT_EQ(u_->FSrcDir, chosen.string());
    EXPECT_EQ(u_->FDstDir, chosen.string());
    // The chosen folder replaces the typed text and is confirmed in black.
    EXPECT_EQ(form_->EditSrcDir->text().toStdString(), chosen.string());
    EXPECT_EQ(TextColour(form_->EditSrcDir), kBlack);

    dialogs_.chosen.reset();  // the user cancels
    QTest::keyClicks(form_->EditSrcDir, "typed");
    // A cancelled chooser leaves the field and the red typed text as they were.
    QTest::mouseClick(form_->ButtonSrcDir, Qt::LeftButton);
    EXPECT_EQ(u_->FSrcDir, chosen.string());
    EXPECT_EQ(TextColour(form_->EditSrcDir), kRed);
}

TEST_F(WindowTest, DestinationChooserCreatesATypedFolderAfterAsking) {
    for (const bool answer : {false, true}) {
        std::vector<std::string> questions;
        // Accepting a name that does not exist asks once through the first callback. Yes creates
        // the folder and accepts, and no rejects and creates nothing. The second callback reports
        // errors and must not be called here.
        TCreatingFolderDialog dialog(
            nullptr, QString::fromStdString(Dir()),
            [&](const std::string& text) {
                questions.push_back(text);
                return answer;
            },
            [](const std::string& text) { ADD_FAILURE() << text; });
        dialog.selectFile("new folder");
        dialog.accept();
        const fs::path created = dir_ / "new folder";
        EXPECT_EQ(questions, std::vector<std::string>{"The folder " + created.string() + " does not exist. Create it?"});
        EXPECT_EQ(fs::is_directory(created), answer);
        EXPECT_EQ(dialog.result(), answer ? QDialog::Accepted : QDialog::Rejected);
    }
}

// Answers the next modal box with `button`, noting what it showed.
struct BoxSeen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
};
// The box blocks the caller inside its own event loop, so a 5 ms timer polls for the active modal
// widget. When it finds a QMessageBox, it records it, schedules its own deletion and clicks the
// answer.
void AnswerNextBox(BoxSeen& seen, QMessageBox::StandardButton button) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&seen, button, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = {box->icon(), box->text(), box->standardButtons(), box->isModal()};
        poll->deleteLater();
        // Clicking closes the box and lets the blocked call return.
        box->button(button)->click();
    });
    poll->start(5);
}

TEST_F(WindowTest, ToolkitBoxes) {
    TWidgetDialogs dialogs(nullptr);
    BoxSeen seen;
    AnswerNextBox(seen, QMessageBox::Ok);
    dialogs.ShowError("Directory not found. \r\n/nowhere");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    // The CR LF in the message is shown as a single LF.
    EXPECT_EQ(seen.text, "Directory not found. \n/nowhere");
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_TRUE(seen.modal);

    for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        AnswerNextBox(seen, answer);
        // Confirm returns true only for Yes, and the box offers exactly Yes and No.
        EXPECT_EQ(dialogs.Confirm("Create it?"), answer == QMessageBox::Yes);
        EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(seen.text, "Create it?");
    }
}

// The batch runs on the window's thread; a zero timer fires each time the
// batch lets the window handle its events, i.e. before every file.
class BatchTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        InstallCodec();
        src_ = dir_ / "src";
        dst_ = dir_ / "dst";
        fs::create_directories(src_);
        fs::create_directories(dst_);
        // Five .jp2 inputs, so a jp2 to bmp batch sets the progress maximum to 5 and runs the
        // codec five times.
        for (int i = 1; i <= 5; ++i) WriteFile(src_ / ("image" + std::to_string(i) + ".jp2"), "data");
        u_->FSrcDir = src_.string();
        u_->FDstDir = dst_.string();
        // An interval of 0 fires on each pass of the event loop, which the batch allows before
        // every file.
        pump_.setInterval(0);
    }
    std::size_t Outputs() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dst_), {})); }

    fs::path src_;
    fs::path dst_;
    QTimer pump_;
};

// The first tick, inside the batch, records the busy state. After the batch, the window must be
// usable again, and cancel stays enabled because FCancel is false.
TEST_F(BatchTest, BusyWhileRunningAndCancelStaysEnabledAfterAFinishedBatch) {
    std::map<std::string, bool> enabled;
    bool waitCursor = false;
    int progressMax = 0;
    QObject::connect(&pump_, &QTimer::timeout, [&] {
        // Only the first tick records, so the snapshot is taken while the first file is under way.
        if (!enabled.empty()) return;
        // Direct children give the group boxes; the named inner widgets are added below, and they
        // report disabled through their disabled group.
        for (QWidget* w : form_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            enabled[w->objectName().toStdString()] = w->isEnabled();
        for (QWidget* w : {static_cast<QWidget*>(form_->EditSrcDir), static_cast<QWidget*>(form_->ButtonBmpToJp2),
                           static_cast<QWidget*>(form_->ButtonJp2ToBmp), static_cast<QWidget*>(form_->ButtonCancel),
                           static_cast<QWidget*>(form_->Edit_wlev)})
            enabled[w->objectName().toStdString()] = w->isEnabled();
        waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        progressMax = form_->ProgressBar->maximum();
    });
    pump_.start();
    // The click returns only when the batch ends, since the batch runs on this thread.
    QTest::mouseClick(form_->ButtonJp2ToBmp, Qt::LeftButton);
    pump_.stop();

    // During a batch only the execute group and its cancel button stay enabled.
    const std::map<std::string, bool> expected = {
        {"ProgressBar", false},    {"GroupBoxSrcDir", false}, {"GroupBoxDstDir", false},
        {"GroupBoxExecute", true}, {"GroupBoxOption", false}, {"EditSrcDir", false},
        {"ButtonBmpToJp2", false}, {"ButtonJp2ToBmp", false}, {"ButtonCancel", true},
        {"Edit_wlev", false}};
    EXPECT_EQ(enabled, expected);
    EXPECT_TRUE(waitCursor);
    EXPECT_EQ(progressMax, 5);

    EXPECT_EQ(Outputs(), 5u);
    EXPECT_EQ(CodecRuns(), 5u);
    EXPECT_TRUE(fs::exists(dst_ / "image3.bmp"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The progress bar is reset to 0 when the batch ends.
    EXPECT_EQ(form_->ProgressBar->value(), 0);
    for (QWidget* w : {static_cast<QWidget*>(form_->GroupBoxOption), static_cast<QWidget*>(form_->EditSrcDir),
                       static_cast<QWidget*>(form_->ButtonBmpToJp2), static_cast<QWidget*>(form_->ButtonCancel)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(u_->FCancel);

    // Pressing cancel after the end disables it and changes nothing else.
    QTest::mouseClick(form_->ButtonCancel, Qt::LeftButton);
    // The cancel request is recorded even though no batch is running.
    EXPECT_TRUE(u_->FCancel);
    EXPECT_FALSE(form_->ButtonCancel->isEnabled());
    EXPECT_FALSE(form_->ActionCancel->isEnabled());
    EXPECT_TRUE(form_->ButtonBmpToJp2->isEnabled());
    EXPECT_EQ(CodecRuns(), 5u);
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(BatchTest, CancelIsSeenBetweenFiles) {
    std::size_t runsAtCancel = 0;
    QObject::connect(&pump_, &QTimer::timeout, [&] {
        // The codec logs one line per run, so two lines means two files are done. The cancel is
        // seen at the next yield, before a third run.
        if (runsAtCancel == 0 && CodecRuns() == 2) {
            runsAtCancel = CodecRuns();
            QTest::mouseClick(form_->ButtonCancel, Qt::LeftButton);
            // Also a second press of a batch button while busy does nothing.
            QTest::mouseClick(form_->ButtonBmpToJp2, Qt::LeftButton);
        }
    });
    pump_.start();
    QTest::mouseClick(form_->ButtonJp2ToBmp, Qt::LeftButton);
    pump_.stop();

    // Cancel stopped the batch at once: no third file was converted, and the busy batch button
    // ignored its click.
    EXPECT_EQ(runsAtCancel, 2u);
    EXPECT_EQ(CodecRuns(), 2u);
    EXPECT_EQ(Outputs(), 2u);
    EXPECT_EQ(form_->ProgressBar->value(), 0);
    EXPECT_TRUE(u_->FCancel);
    EXPECT_FALSE(form_->ButtonCancel->isEnabled());  // after a cancelled batch
    EXPECT_TRUE(form_->ButtonJp2ToBmp->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(BatchTest, ClosingDuringABatchCancelsItAndClosesAfterTheCurrentFile) {
    bool closedInside = true;
    QObject::connect(&pump_, &QTimer::timeout, [&] {
        // Close once, after the first file, while the window is still visible.
        if (CodecRuns() == 1 && form_->isVisible()) {
            form_->close();
            closedInside = !form_->isVisible();
        }
    });
    pump_.start();
    QTest::mouseClick(form_->ButtonJp2ToBmp, Qt::LeftButton);
    pump_.stop();

    // The close is held back until the current file finishes, then takes effect.
    EXPECT_FALSE(closedInside);  // the window stays while the batch runs
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(CodecRuns(), 1u);
    // The utility is not replaced or freed by the close.
    EXPECT_EQ(form_->FJpeg2000Utility.get(), u_);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BatchTest, ErrorsEndTheBatchAndLeaveTheBusyState) {
    // An 8-bit bitmap with a colour palette whose pixels cannot be read.
    std::string broken(54 + 1024, '\0');
    broken[0] = 'B';
    broken[1] = 'M';
    broken[28] = 8;
    broken[54] = 1;
    // Two broken files, yet one box naming a.bmp shows that the batch stops at the first failure,
    // before any codec run.
    WriteFile(src_ / "a.bmp", broken);
    WriteFile(src_ / "b.bmp", broken);
    QTest::mouseClick(form_->ButtonBmpToJp2, Qt::LeftButton);

    ASSERT_EQ(dialogs_.errors.size(), 1u);
    EXPECT_NE(dialogs_.errors[0].find("a.bmp"), std::string::npos) << dialogs_.errors[0];
    EXPECT_EQ(CodecRuns(), 0u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form_->ButtonBmpToJp2->isEnabled());
    EXPECT_TRUE(form_->GroupBoxOption->isEnabled());
    EXPECT_TRUE(form_->ButtonCancel->isEnabled());  // the batch was not cancelled
    EXPECT_EQ(form_->ProgressBar->value(), 0);

    // A failing option check shows its box and runs nothing.
    dialogs_.errors.clear();
    // Set directly, out of range, so the option check refuses before any file is touched.
    u_->F_wt = 2;
    QTest::mouseClick(form_->ButtonJp2ToBmp, Qt::LeftButton);
    EXPECT_EQ(dialogs_.errors, std::vector<std::string>{"filter is not 0 or 1."});
    EXPECT_EQ(CodecRuns(), 0u);
}

// Cancel's enabled state follows FCancel during idle processing, not at the moment FCancel
// changes.
TEST_F(FormTest, IdleUpdateFollowsTheCancelRequest) {
    u_->FCancel = false;
    EXPECT_FALSE(form_->ButtonCancel->isEnabled());
    RunIdle();
    EXPECT_TRUE(form_->ButtonCancel->isEnabled());
    EXPECT_TRUE(form_->ActionCancel->isEnabled());
}

TEST_F(FormTest, PictureOfTheWindow) {
    u_->FSrcDir = "/home/user/Pictures";
    u_->FDstDir = "/home/user/Pictures/jp2";
    u_->F_ratio = 12.5;
    // Pushes the directly set fields into the controls before the grab.
    form_->ShowSettings();
    const QPixmap picture = form_->grab();
    // grab returns device pixels, so the expected size scales with the pixel ratio.
    EXPECT_EQ(picture.size(), QSize(632, 291) * picture.devicePixelRatio());
    EXPECT_TRUE(picture.save(PELLMAR_PICTURE, "PNG"));
}

}  // namespace
}  // namespace pellmar::testing
