/*
 * Builds and drives the main window. The constructor creates the controls, binds each button to an
 * action and connects the slots, but the TJpeg2000Utility holding every setting is created only at
 * the first showing, where LoadSettings fills it and ShowSettings copies it into the controls.
 * Typing turns an edit red, and Enter turns it black again only after a valid value has been
 * stored in the utility; the check box and radio groups write to it at once, and FUpdating
 * silences them while the program fills the controls itself. RunBatch runs a conversion with the
 * controls disabled except cancel, and the destructor writes the settings back.
 */
#include "Unit_FormMainPellmar.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "Unit_TextConversion.h"
#include "pellmar/files.h"
#include "pellmar/numbers.h"
#include "pellmar/profile.h"

namespace pellmar {
namespace {

using platform::DecimalSeparator;
using platform::DirectoryExists;
using platform::FloatToStr;
using platform::IntToStr;

// The section of the settings file that LoadSettings reads and SaveSettings writes.
const char* const kSection = "FormMainPellmar";
// An edit shows red text from its first change until Enter confirms a valid value, then black.
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
// These give the window's first position, and they are the FSelfL and FSelfT values kept when the
// settings file has none.
constexpr int kDesignedLeft = 192;
constexpr int kDesignedTop = 107;

// This sets only the Text role, the colour a line edit draws its text in; the rest of the palette
// stays as it was.
void SetFontColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Leading and trailing blanks and control characters go.
std::string Trim(const QString& text) {
    // Every character up to U+0020 counts as blank, so "  /a/b\t" gives "/a/b", and text that is
    // all blank gives "".
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= u' ') ++first;
    while (last > first && text[last - 1].unicode() <= u' ') --last;
    return text.mid(first, last - first).toStdString();
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A button bound to an action shows its caption, passes on its enabled state
// whenever that changes, and runs it when clicked.
void BindButton(QPushButton* button, QAction* action) {
    // The caption and enabled state are copied once here, and the connections below keep them in
    // step. A click triggers the action, so the slot connected to the action does the work.
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setText(action->text()); });
    QObject::connect(action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

QFont WindowFont() {
    // The designed face where the machine has it, else the closest Gothic face.
    QFont font;
    // The first of the two families that the font database lists wins. With neither, the default
    // family stays and only the pixel size changes.
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {QStringLiteral(u"ＭＳ ゴシック"), QStringLiteral("IPAGothic")}) {
        if (families.contains(family)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPixelSize(12);
    return font;
}

}  // namespace

// Each button's id in the group is its item index, so checkedId answers ItemIndex directly, with
// -1 when nothing is checked.
TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), columns_(columns) {
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        group_->addButton(button, i);
        buttons_.push_back(button);
    }
    // idToggled fires for the button being unchecked as well as for the one being checked; only
    // the checked side emits Click, so a change of selection emits it once.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) emit Click();
    });
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
    const int count = static_cast<int>(buttons_.size());
    // Only the upper end is clamped: with three items, a 7 from the settings selects index 2. A
    // negative index, or any index with no items (count - 1 is -1), falls to the branch that
    // unchecks.
    index = std::min(index, count - 1);
    if (index >= 0) {
        Button(index)->setChecked(true);
    } else if (QAbstractButton* checked = group_->checkedButton()) {
        // An exclusive group cannot uncheck its last checked button.
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // Items fill each column top to bottom. rows is the item count divided by columns, rounded up,
    // and item i goes to column i / rows, row i % rows. For the gray group (3 items, 3 columns,
    // 609 by 33) that gives rows 1, columnWidth (609-16)/3 = 197 and rowHeight (33-14-2)/1 = 17,
    // so the three buttons sit side by side.
    const int rows = (static_cast<int>(buttons_.size()) + columns_ - 1) / columns_;
    const int top = 14;
    const int columnWidth = (width() - 16) / columns_;
    const int rowHeight = std::max(1, (height() - top - 2) / std::max(rows, 1));
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
        const int column = i / rows;
        const int row = i % rows;
        buttons_[static_cast<std::size_t>(i)]->setGeometry(8 + column * columnWidth, top + row * rowHeight,
                                                           columnWidth, std::min(rowHeight, 17));
    }
}

// The flag list has no maximize button, and setFixedSize keeps the designed size. FDialogs refers
// to FOwnDialogs only when no dialogs are passed in; this works because FOwnDialogs is declared,
// and so initialised, before FDialogs.
TFormMainPellmar::TFormMainPellmar(TJpeg2000Utility::TEnvironment environment, TPellmarDialogs* dialogs)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FEnvironment(std::move(environment)),
      FOwnDialogs(dialogs ? nullptr : std::make_unique<TWidgetDialogs>(this)),
      FDialogs(dialogs ? *dialogs : *FOwnDialogs) {
    setObjectName("FormMainPellmar");
    setWindowTitle("Pellmar Ver.1.01.00");
    setFixedSize(632, 291);
    move(kDesignedLeft, kDesignedTop);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(WindowFont());
    // CreateControls must run before ConnectEvents, which connects the controls it makes, and
    // before FProgress, which wraps ProgressBar.
    CreateControls();
    ConnectEvents();
    FHost = std::make_unique<TWidgetBatchHost>(FDialogs);
    FProgress = std::make_unique<TWidgetProgress>(*ProgressBar);
}

TFormMainPellmar::~TFormMainPellmar() {
    if (FOwnDialogs) FOwnDialogs->Detach();
    // Settings are written when the window object is destroyed, not when it closes.
    FormDestroy();
}

void TFormMainPellmar::CreateControls() {
    // add names the control, places it in its parent's coordinates and records it in FComponents
    // in creation order; BeginBusy and EndBusy walk that list.
    auto add = [this](auto* control, const char* name, QRect geometry) {
        control->setObjectName(name);
        control->setGeometry(geometry);
        FComponents.push_back(control);
        return control;
    };
    // Each line edit gets this window as its event filter, so eventFilter sees its key presses
    // before the edit does.
    auto edit = [&](QWidget* parent, const char* name, QRect geometry, const char* text) {
        auto* control = add(new QLineEdit(text, parent), name, geometry);
        control->installEventFilter(this);
        return control;
    };

    // The 0 to 100 range is what the TWidgetProgress built in the constructor drives.
    ProgressBar = add(new QProgressBar(this), "ProgressBar", {0, 275, 632, 16});
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    GroupBoxSrcDir = add(new QGroupBox("Src Directory", this), "GroupBoxSrcDir", {4, 4, 413, 41});
    EditSrcDir = edit(GroupBoxSrcDir, "EditSrcDir", {8, 16, 373, 20}, "");
    ButtonSrcDir = add(new QPushButton(GroupBoxSrcDir), "ButtonSrcDir", {384, 16, 21, 21});
    GroupBoxDstDir = add(new QGroupBox("Dst Directory", this), "GroupBoxDstDir", {4, 48, 413, 41});
    EditDstDir = edit(GroupBoxDstDir, "EditDstDir", {8, 16, 373, 20}, "");
    ButtonDstDir = add(new QPushButton(GroupBoxDstDir), "ButtonDstDir", {384, 16, 21, 21});
    GroupBoxExecute = add(new QGroupBox("Execute", this), "GroupBoxExecute", {420, 4, 209, 85});
    ButtonBmpToJp2 = add(new QPushButton(GroupBoxExecute), "ButtonBmpToJp2", {8, 16, 93, 29});
    ButtonJp2ToBmp = add(new QPushButton(GroupBoxExecute), "ButtonJp2ToBmp", {8, 48, 93, 29});
    ButtonCancel = add(new QPushButton(GroupBoxExecute), "ButtonCancel", {108, 48, 93, 29});
    GroupBoxOption = add(new QGroupBox("Option", this), "GroupBoxOption", {4, 92, 625, 177});
    Label_wlev = add(new QLabel("Specifies the maximum allowed level of wavelet transform", GroupBoxOption),
                     "Label_wlev", {56, 76, 336, 12});
    Label_ratio = add(new QLabel("Set compression ratio (0 for lossless)", GroupBoxOption), "Label_ratio",
                      {56, 96, 228, 12});
    Label_dquant =
        add(new QLabel("Specifies absolute base quantization step size for derived quantization mode", GroupBoxOption),
            "Label_dquant", {56, 156, 456, 12});
    CheckBox_mct = add(new QCheckBox("Sets the use of multicomponent transform", GroupBoxOption), "CheckBox_mct",
                       {8, 16, 609, 17});
    CheckBox_mct->setChecked(true);
    Edit_wlev = edit(GroupBoxOption, "Edit_wlev", {8, 72, 41, 20}, "5");
    Edit_ratio = edit(GroupBoxOption, "Edit_ratio", {8, 92, 41, 20}, "0.0");
    RadioGroup_gray =
        add(new TRadioGroup("Specifies grayscale encoding mode for 8-bit palettized bitmap images",
                            {"auto", "force", "never"}, 3, GroupBoxOption),
            "RadioGroup_gray", {8, 116, 609, 33});
    // SetItemIndex emits Click here, but nothing is connected to it until ConnectEvents runs.
    RadioGroup_gray->SetItemIndex(0);
    Edit_dquant = edit(GroupBoxOption, "Edit_dquant", {8, 152, 41, 20}, "0.0");
    RadioGroup_wt = add(new TRadioGroup("Specifies wavelet transform filter bank", {"wt53", "wt97"}, 3, GroupBoxOption),
                        "RadioGroup_wt", {8, 36, 609, 33});
    RadioGroup_wt->SetItemIndex(0);

    // The actions carry the captions, and BindButton copies them onto the buttons; the two folder
    // buttons get an empty caption.
    auto action = [this](const char* name, const char* caption) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        return a;
    };
    ActionSrcDir = action("ActionSrcDir", "");
    ActionDstDir = action("ActionDstDir", "");
    ActionBmpTpJp2 = action("ActionBmpTpJp2", "bmp -> jp2");
    ActionJp2ToBmp = action("ActionJp2ToBmp", "jp2 -> bmp");
    ActionCancel = action("ActionCancel", "cancel");
    BindButton(ButtonSrcDir, ActionSrcDir);
    BindButton(ButtonDstDir, ActionDstDir);
    BindButton(ButtonBmpToJp2, ActionBmpTpJp2);
    BindButton(ButtonJp2ToBmp, ActionJp2ToBmp);
    BindButton(ButtonCancel, ActionCancel);

    // Tab order within each parent, parents in their own order.
    const std::vector<QWidget*> tabOrder = {
        EditSrcDir,      ButtonSrcDir,  EditDstDir,   ButtonDstDir, ButtonBmpToJp2,
        ButtonJp2ToBmp,  ButtonCancel,  CheckBox_mct, RadioGroup_wt->Button(0), RadioGroup_wt->Button(1),
        Edit_wlev,       Edit_ratio,    RadioGroup_gray->Button(0), RadioGroup_gray->Button(1),
        RadioGroup_gray->Button(2),     Edit_dquant};
    // Chaining setTabOrder over consecutive pairs gives the whole sequence in the order listed.
    for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);
    ProgressBar->setFocusPolicy(Qt::NoFocus);
}

void TFormMainPellmar::ConnectEvents() {
    // All five edits share this slot; it colours whichever edit sent the signal.
    for (QLineEdit* e : {EditSrcDir, EditDstDir, Edit_wlev, Edit_ratio, Edit_dquant})
        connect(e, &QLineEdit::textChanged, this, &TFormMainPellmar::EditSrcDirChange);
    connect(ActionSrcDir, &QAction::triggered, this, &TFormMainPellmar::ActionSrcDirExecute);
    connect(ActionDstDir, &QAction::triggered, this, &TFormMainPellmar::ActionDstDirExecute);
    connect(ActionBmpTpJp2, &QAction::triggered, this, &TFormMainPellmar::ActionBmpTpJp2Execute);
    connect(ActionJp2ToBmp, &QAction::triggered, this, &TFormMainPellmar::ActionJp2ToBmpExecute);
    connect(ActionCancel, &QAction::triggered, this, &TFormMainPellmar::ActionCancelExecute);
    connect(CheckBox_mct, &QCheckBox::toggled, this, &TFormMainPellmar::CheckBox_mctClick);
    connect(RadioGroup_wt, &TRadioGroup::Click, this, &TFormMainPellmar::RadioGroup_wtClick);
    connect(RadioGroup_gray, &TRadioGroup::Click, this, &TFormMainPellmar::RadioGroup_grayClick);
    // The idle update: whenever the event loop runs out of work.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TFormMainPellmar::ActionListUpdate);
}

bool TFormMainPellmar::eventFilter(QObject* watched, QEvent* event) {
    // Return and Enter on either keyboard become '\r'. Other keys count only when they carry
    // exactly one character; keys with none, such as arrows, pass on untouched.
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const bool enter = keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter;
    const QString text = keyEvent->text();
    char16_t key = enter ? u'\r' : (text.size() == 1 ? text[0].unicode() : u'\0');
    if (key == u'\0') return QWidget::eventFilter(watched, event);

    // A handler swallows Enter by setting key to 0.
    if (watched == EditSrcDir) EditSrcDirKeyPress(watched, key);
    else if (watched == EditDstDir) EditDstDirKeyPress(watched, key);
    else if (watched == Edit_wlev) Edit_wlevKeyPress(watched, key);
    else if (watched == Edit_ratio) Edit_ratioKeyPress(watched, key);
    else if (watched == Edit_dquant) Edit_dquantKeyPress(watched, key);
    // The filter returns true when the key was swallowed, so the edit never receives that Enter;
    // any other key goes through the base filter and on to the edit.
    return key == u'\0' || QWidget::eventFilter(watched, event);
}

void TFormMainPellmar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // showEvent also runs on later showings, such as after a minimize; the flag limits FormShow to
    // the first one.
    if (!FShowHandled) {
        FShowHandled = true;
        FormShow();
    }
}

void TFormMainPellmar::FormShow() {
    // The designed position; where the window manager put the window before
    // it was centred says nothing.
    FSelfL = kDesignedLeft;
    FSelfT = kDesignedTop;
    // The utility is built here, not in the constructor, and LoadSettings and ShowSettings both
    // need it. Its FProgressBar points into FProgress, which the window owns.
    FJpeg2000Utility = std::make_unique<TJpeg2000Utility>(*FHost, FEnvironment);
    FJpeg2000Utility->FProgressBar = FProgress.get();
    LoadSettings();
    ShowSettings();
    // The window always opens centred; FSelfL and FSelfT only travel through
    // the settings file.
    if (const QScreen* display = screen()) {
        // frameGeometry includes the window frame, so the framed window is centred within the
        // screen area that panels leave free.
        QRect frame = frameGeometry();
        frame.moveCenter(display->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TFormMainPellmar::FormDestroy() {
    if (!FJpeg2000Utility) return;  // never shown: nothing was read, nothing to write
    SaveSettings();
    FJpeg2000Utility.reset();
}

void TFormMainPellmar::closeEvent(QCloseEvent* event) {
    // Nothing may go away under a running batch: cancel it, and close once
    // the file being converted is done.
    if (FBatchRunning) {
        FCloseRequested = true;
        FJpeg2000Utility->Cancel();
        UpdateExecuteState();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

std::string TFormMainPellmar::ExeFolder() const {
    // A trailing delimiter is dropped, so "/opt/p/" gives "/opt/p", but a one-character folder
    // such as "/" keeps it.
    std::string folder = platform::ExtractFilePath(FEnvironment.ExeName);
    if (folder.size() > 1 && folder.back() == platform::PathDelim) folder.pop_back();
    return folder;
}

std::string TFormMainPellmar::SettingsPath() const { return platform::ChangeFileExt(FEnvironment.ExeName, ".ini"); }

void TFormMainPellmar::LoadSettings() {
    const platform::ProfileSection file(SettingsPath(), kSection);
    // A missing key leaves the field with the value it had before loading.
    auto readText = [&](const char* key, std::string& field) {
        if (std::optional<std::string> value = file.Read(key)) field = *value;
    };
    auto readInt = [&](const char* key, int& field) {
        std::string text = file.Read(key).value_or("");
        // A "0x" prefix is rewritten as "$" before TextToInt reads the text, so "0x1F" becomes
        // "$1F". A bare "0x" (two characters) is left alone. Text that TextToInt cannot read keeps
        // the field's earlier value.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, 1, '$');
        field = TextToInt(text).value_or(field);
    };
    auto readBool = [&](const char* key, bool& field) {
        // The current value goes in as 1 or 0, so it survives an unreadable entry; any nonzero
        // number reads as true.
        int value = field ? 1 : 0;
        readInt(key, value);
        field = value != 0;
    };
    auto readDouble = [&](const char* key, double& field) {
        field = TextToFloat(file.Read(key).value_or(""), DecimalSeparator()).value_or(field);
    };

    TJpeg2000Utility& u = *FJpeg2000Utility;
    readInt("FSelfL", FSelfL);
    readInt("FSelfT", FSelfT);
    readText("FSrcDir", u.FSrcDir);
    readText("FDstDir", u.FDstDir);
    readBool("F_mct", u.F_mct);
    readInt("F_wt", u.F_wt);
    readInt("F_wlev", u.F_wlev);
    readDouble("F_ratio", u.F_ratio);
    readBool("F_linf", u.F_linf);
    readInt("F_gray", u.F_gray);
    readDouble("F_dquant", u.F_dquant);
    readText("FFileName", u.FFileName);
    readText("FCurrent", u.FCurrent);
    // A folder that no longer exists falls back to the executable's folder, so the edits do not
    // open on a missing folder.
    if (!DirectoryExists(u.FSrcDir)) u.FSrcDir = ExeFolder();
    if (!DirectoryExists(u.FDstDir)) u.FDstDir = ExeFolder();
}

bool TFormMainPellmar::SaveSettings() {
    TJpeg2000Utility& u = *FJpeg2000Utility;
    platform::ProfileWriter file(SettingsPath(), kSection);
    file.Write("FSelfL", IntToStr(FSelfL));
    file.Write("FSelfT", IntToStr(FSelfT));
    // This is the same fallback, applied to the utility itself, so the file names only folders
    // that exist at the time of saving.
    if (!DirectoryExists(u.FSrcDir)) u.FSrcDir = ExeFolder();
    if (!DirectoryExists(u.FDstDir)) u.FDstDir = ExeFolder();
    file.Write("FSrcDir", u.FSrcDir);
    file.Write("FDstDir", u.FDstDir);
    file.Write("F_mct", u.F_mct ? "1" : "0");
    file.Write("F_wt", IntToStr(u.F_wt));
    file.Write("F_wlev", IntToStr(u.F_wlev));
    file.Write("F_ratio", FloatToStr(u.F_ratio));
    file.Write("F_linf", u.F_linf ? "1" : "0");
    file.Write("F_gray", IntToStr(u.F_gray));
    file.Write("F_dquant", FloatToStr(u.F_dquant));
    file.Write("FFileName", u.FFileName);
    file.Write("FCurrent", u.FCurrent);
    // Commit decides the answer: when it fails, the error box names the settings path and false is
    // returned.
    if (file.Commit()) return true;
    FDialogs.ShowError("Unable to write to " + SettingsPath());
    return false;
}

void TFormMainPellmar::ShowSettings() {
    const TJpeg2000Utility& u = *FJpeg2000Utility;
    // While FUpdating is set, the slots ignore the signals the setters below raise. Otherwise
    // setText would turn each edit red, and the check box and radio groups would write back
    // through their click handlers. The Reset guard clears the flag on every exit, including an
    // exception.
    FUpdating = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FUpdating};
    EditSrcDir->setText(Q(u.FSrcDir));
    EditDstDir->setText(Q(u.FDstDir));
    CheckBox_mct->setChecked(u.F_mct);
    // An index from the settings past the last item selects the last. A negative one leaves
    // nothing selected, so ItemIndex then returns -1.
    RadioGroup_wt->SetItemIndex(u.F_wt);
    Edit_wlev->setText(Q(IntToStr(u.F_wlev)));
    Edit_ratio->setText(Q(FormatFixed(u.F_ratio, DecimalSeparator())));
    RadioGroup_gray->SetItemIndex(u.F_gray);
    Edit_dquant->setText(Q(FormatFixed(u.F_dquant, DecimalSeparator())));
}

void TFormMainPellmar::BeginBusy() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Disabling GroupBoxExecute also disables its buttons. UpdateExecuteState, called right after
    // this in RunBatch, enables that group and the cancel action again, while the two convert
    // buttons stay disabled on their own. repaint draws each change at once.
    for (auto it = FComponents.rbegin(); it != FComponents.rend(); ++it) {
        (*it)->setEnabled(false);
        (*it)->repaint();
    }
}

void TFormMainPellmar::EndBusy() {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    for (QWidget* control : FComponents) {
        control->setEnabled(true);
        control->repaint();
    }
}

void TFormMainPellmar::UpdateExecuteState() {
    // Cancel is enabled only while a utility exists and FCancel is clear. This also runs each time
    // the event loop idles, so the button follows FCancel without other calls.
    const bool cancelable = FJpeg2000Utility && !FJpeg2000Utility->FCancel;
    GroupBoxExecute->setEnabled(true);
    ActionCancel->setEnabled(cancelable);
    ButtonCancel->setEnabled(cancelable);
}

bool TFormMainPellmar::CheckIntEdit(QLineEdit* edit, int minimum, int maximum, int& value) {
    // The largest int32_t stands for text that TextToInt cannot read.
    const int read = TextToInt(Trim(edit->text())).value_or(std::numeric_limits<int32_t>::max());
    auto limits = [&](const char* head) {
        return head + IntToStr(read) + " is " + IntToStr(minimum) + " - " + IntToStr(maximum) + ".";
    };
    // On any rejection, the value and the edit's text are left as they were, and the text stays
    // red.
    if (read == std::numeric_limits<int32_t>::max()) {
        FDialogs.ShowError("Cannot Change String To Integer");
        return false;
    }
    // For Edit_wlev, typing "-1" gives "Data is Under. Limit of -1 is 0 - 2147483647."
    if (read < minimum) {
        FDialogs.ShowError(limits("Data is Under. Limit of "));
        return false;
    }
    if (read > maximum) {
        FDialogs.ShowError(limits("Data is Over. Limit of "));
        return false;
    }
    value = read;
    // setText turns the edit red again through EditSrcDirChange, so the black must be set after
    // it.
    edit->setText(Q(IntToStr(read)));
    SetFontColor(edit, kBlack);
    return true;
}

bool TFormMainPellmar::CheckFloatEdit(QLineEdit* edit, double minimum, double maximum, double& value) {
    const std::optional<double> read = TextToFloat(Trim(edit->text()), DecimalSeparator());
    if (!read) {
        FDialogs.ShowError("Cannot Change String To Float");
        return false;
    }
    auto limits = [&](const char* head) {
        return head + FloatToStr(*read) + " is " + FloatToStr(minimum) + " - " + FloatToStr(maximum) + ".";
    };
    // The test is written as !(>=) so that a NaN read also counts as under the minimum.
    if (!(*read >= minimum)) {
        FDialogs.ShowError(limits("Data is Under. Limit of "));
        return false;
    }
    if (*read > maximum) {
        FDialogs.ShowError(limits("Data is Over. Limit of "));
        return false;
    }
    value = *read;
    // The edit is rewritten through FormatFixed with the locale's separator, the same form
    // ShowSettings uses.
    edit->setText(Q(FormatFixed(*read, DecimalSeparator())));
    SetFontColor(edit, kBlack);
    return true;
}

void TFormMainPellmar::EditSrcDirChange() {
    // While ShowSettings fills the edits, nothing happens here. Otherwise any change turns the
    // sending edit red until it is confirmed.
    if (FUpdating) return;
    if (auto* edit = qobject_cast<QWidget*>(sender())) SetFontColor(edit, kRed);
}

void TFormMainPellmar::ConfirmFolderEdit(QLineEdit* edit, std::string& folder, char16_t& key) {
    // Enter is swallowed even when the folder does not exist. The trimmed text is written back,
    // which turns the edit red, and only an existing folder is stored and turned black. Typing
    // "/a/b  " and Enter, with /a/b present, stores "/a/b".
    if (key != u'\r') return;
    key = u'\0';
    const std::string text = Trim(edit->text());
    edit->setText(Q(text));
    if (!DirectoryExists(text)) return;
    folder = text;
    SetFontColor(edit, kBlack);
}

void TFormMainPellmar::EditSrcDirKeyPress(QObject*, char16_t& key) {
    ConfirmFolderEdit(EditSrcDir, FJpeg2000Utility->FSrcDir, key);
}

void TFormMainPellmar::EditDstDirKeyPress(QObject*, char16_t& key) {
    ConfirmFolderEdit(EditDstDir, FJpeg2000Utility->FDstDir, key);
}

// Each number's range lives only in its key handler: wlev from 0 to 2147483647, ratio from 0 to
// 100, dquant from 0 to 2147483647.
void TFormMainPellmar::Edit_wlevKeyPress(QObject*, char16_t& key) {
    if (key != u'\r') return;
    key = u'\0';
    CheckIntEdit(Edit_wlev, 0, 2147483647, FJpeg2000Utility->F_wlev);
}

void TFormMainPellmar::Edit_ratioKeyPress(QObject*, char16_t& key) {
    if (key != u'\r') return;
    key = u'\0';
    CheckFloatEdit(Edit_ratio, 0.0, 100.0, FJpeg2000Utility->F_ratio);
}

void TFormMainPellmar::Edit_dquantKeyPress(QObject*, char16_t& key) {
    if (key != u'\r') return;
    key = u'\0';
    CheckFloatEdit(Edit_dquant, 0.0, 2147483647.0, FJpeg2000Utility->F_dquant);
}

void TFormMainPellmar::ActionSrcDirExecute() {
    // A declined chooser gives no value and leaves the folder and the edit unchanged. A chosen
    // folder is stored and shown, then turned black after setText turns it red.
    if (std::optional<std::string> folder = FDialogs.ChooseFolder(FJpeg2000Utility->FSrcDir, false)) {
        FJpeg2000Utility->FSrcDir = *folder;
        EditSrcDir->setText(Q(*folder));
        SetFontColor(EditSrcDir, kBlack);
    }
}

void TFormMainPellmar::ActionDstDirExecute() {
    if (std::optional<std::string> folder = FDialogs.ChooseFolder(FJpeg2000Utility->FDstDir, true)) {
        FJpeg2000Utility->FDstDir = *folder;
        EditDstDir->setText(Q(*folder));
        SetFontColor(EditDstDir, kBlack);
    }
}

void TFormMainPellmar::RunBatch(void (TJpeg2000Utility::*batch)()) {
    // FCancel is cleared first, so a cancel from an earlier batch does not stop this one, and
    // UpdateExecuteState enables cancel again.
    FJpeg2000Utility->FCancel = false;
    BeginBusy();
    UpdateExecuteState();
    FBatchRunning = true;
    std::string error;
    try {
        ((*FJpeg2000Utility).*batch)();
    } catch (const std::exception& e) {
        // The error is held and only shown once the controls are enabled again.
        error = e.what();
    }
    FBatchRunning = false;
    EndBusy();
    UpdateExecuteState();
    if (!error.empty()) FDialogs.ShowError(error);
    // A close requested during the batch through closeEvent is carried out now that the batch has
    // returned. The flag is cleared first so that a later batch does not close the window.
    if (FCloseRequested) {
        FCloseRequested = false;
        close();
    }
}

// The two directions differ only in the member function RunBatch calls.
void TFormMainPellmar::ActionBmpTpJp2Execute() { RunBatch(&TJpeg2000Utility::BmpToJp2); }

void TFormMainPellmar::ActionJp2ToBmpExecute() { RunBatch(&TJpeg2000Utility::Jp2ToBmp); }

void TFormMainPellmar::ActionCancelExecute() {
    // Once FCancel is set, UpdateExecuteState disables cancel.
    FJpeg2000Utility->Cancel();
    UpdateExecuteState();
}

void TFormMainPellmar::CheckBox_mctClick() {
    // The check box writes to the utility at once, without Enter. The FUpdating test keeps
    // ShowSettings from writing back the values it is showing.
    if (!FUpdating) FJpeg2000Utility->F_mct = CheckBox_mct->isChecked();
}

void TFormMainPellmar::RadioGroup_wtClick() {
    // With nothing selected, ItemIndex is -1 and is stored as it is.
    if (!FUpdating) FJpeg2000Utility->F_wt = RadioGroup_wt->ItemIndex();
}

void TFormMainPellmar::RadioGroup_grayClick() {
    if (!FUpdating) FJpeg2000Utility->F_gray = RadioGroup_gray->ItemIndex();
}

// This is connected to aboutToBlock, so it runs each time the event loop is about to wait.
void TFormMainPellmar::ActionListUpdate() { UpdateExecuteState(); }

}  // namespace pellmar
