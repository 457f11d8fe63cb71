/*
 * Puts the main window's message boxes, batch report and folder choosers on Qt widgets behind
 * TPellmarDialogs. Texts from the batch core use "\r\n" breaks and are changed to Qt's "\n" before
 * display. TReportDialog lays out the icon, summary, TReportText and buttons, then FitToScreen
 * sizes the window from their hints within 90 % of the screen's available area.
 * TCreatingFolderDialog is used by ChooseFolder when folder creation is allowed; it routes its
 * question and error through the confirm and showError callbacks it is given.
 */
#include "Unit_PellmarDialogs.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace pellmar {
namespace {

// The core writes "\r\n" line breaks; Qt widgets expect "\n".
QString BoxText(const std::string& text) { return QString::fromStdString(text).replace("\r\n", "\n"); }

// The headings of the report's two parts in bold, so the eye finds where the
// warnings begin; the text itself stays plain for copying.
class THeadingHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override {
        // A line ending in ':' with no leading blank is a heading, such as "Warnings:"; an
        // indented line ending in ':' stays plain.
        if (!text.endsWith(u':') || text.startsWith(u' ')) return;
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        setFormat(0, static_cast<int>(text.size()), bold);
    }
};

}  // namespace

void TWidgetDialogs::ShowError(const std::string& text) {
    // parent_ is null after Detach, and the box then stands on its own.
    QMessageBox box(QMessageBox::Critical, QString(), BoxText(text), QMessageBox::Ok, parent_);
    box.exec();
}

void TWidgetDialogs::ShowReport(const TBatchReport& report) {
    TReportDialog dialog(report, parent_);
    dialog.exec();
}

bool TWidgetDialogs::Confirm(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QString(), BoxText(text), QMessageBox::Yes | QMessageBox::No, parent_);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> TWidgetDialogs::ChooseFolder(const std::string& start, bool allowCreate) {
    QString chosen;
    if (allowCreate) {
        // The callbacks go through this object's virtual Confirm and ShowError, so a subclass
        // answering them also answers the chooser.
        TCreatingFolderDialog dialog(
            parent_, QString::fromStdString(start), [this](const std::string& text) { return Confirm(text); },
            [this](const std::string& text) { ShowError(text); });
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    } else {
        chosen = QFileDialog::getExistingDirectory(parent_, QString(), QString::fromStdString(start),
                                                   QFileDialog::ShowDirsOnly);
    }
    // An empty choice means the user cancelled.
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen).toStdString();
}

TReportText::TReportText(const QString& text, QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Each file and each of the codec's lines on a line of its own; a line
    // wider than the screen scrolls sideways.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Parented to the document, so it is destroyed with it.
    new THeadingHighlighter(document());
    setPlainText(text);
    const QFontMetrics metrics = fontMetrics();
    // The widest line is measured once here, since without wrapping sizeHint must ask for the
    // longest line's width.
    for (const QString& line : text.split(u'\n')) widest_ = std::max(widest_, metrics.horizontalAdvance(line));
}

QSize TReportText::sizeHint() const {
    const int lines = document()->blockCount();
    // Frame and document margin count on both sides, plus 4 pixels of slack.
    const int edges = 2 * (frameWidth() + static_cast<int>(document()->documentMargin())) + 4;
    // Room for both scroll bars is added so a bar that appears does not cover the last line or the
    // widest one; 10 lines at a 16-pixel spacing ask for 160 pixels plus edges and the bar height.
    return {widest_ + edges + verticalScrollBar()->sizeHint().width(),
            lines * fontMetrics().lineSpacing() + edges + horizontalScrollBar()->sizeHint().height()};
}

TReportDialog::TReportDialog(const TBatchReport& report, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Pellmar");
    setSizeGripEnabled(true);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // A report with no failures has only warnings and gets the warning icon; any failure gets the
    // critical one.
    icon->setPixmap(style()
                        ->standardIcon(report.Failures.empty() ? QStyle::SP_MessageBoxWarning
                                                               : QStyle::SP_MessageBoxCritical)
                        .pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    Summary = new QLabel(QString::fromStdString(ReportSummary(report)), this);
    Summary->setObjectName("Summary");
    Summary->setWordWrap(true);
    Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A source folder wider than the screen must not widen the window past it.
    Summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    Files = new TReportText(BoxText(ReportBody(report)), this);
    Files->setObjectName("Files");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ButtonOk = buttons->button(QDialogButtonBox::Ok);
    ButtonOk->setDefault(true);
    ButtonCopy = buttons->addButton("Copy", QDialogButtonBox::ActionRole);
    // Copy must not become default on focus, so Return still triggers OK.
    ButtonCopy->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ButtonCopy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(Text()); });

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(Summary, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Files, 1);
    layout->addWidget(buttons);

    // Page keys scroll the files; Return still reaches OK.
    Files->setFocus();
    FitToScreen();
}

// The same text the Copy button puts on the clipboard.
QString TReportDialog::Text() const { return Summary->text() + "\n\n" + Files->toPlainText(); }

void TReportDialog::FitToScreen() {
    // The parent's screen, or the primary one when there is no parent.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    // A tenth is left for the frame that the window manager puts around it.
    const QSize most(area.width() * 9 / 10, area.height() * 9 / 10);
    QLayout* box = layout();
    // Activating first makes the size hints below reflect the finished layout.
    box->activate();
    const QMargins margins = box->contentsMargins();
    // The summary's unwrapped width plus its margins, the icon, the layout spacing and 8 pixels of
    // slack.
    const int summaryWidth = Summary->fontMetrics().horizontalAdvance(Summary->text()) + 2 * Summary->margin() +
                             style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this) + box->spacing() + 8;
    // Clamped between 480 (or less on a narrow screen) and 90 % of the area: on a 1920-pixel-wide
    // area the bounds are 480 and 1728, so a 300-pixel hint widens to 480.
    const int width = std::clamp(std::max(Files->sizeHint().width(), summaryWidth) + margins.left() + margins.right(),
                                 std::min(480, most.width()), most.width());
    // The summary wraps, so the height is asked for the chosen width when the layout supports
    // that.
    const int wanted = box->hasHeightForWidth() ? box->totalHeightForWidth(width) : box->totalSizeHint().height();
    const int height = std::min(wanted, most.height());
    // The minimum size may exceed the computed one; bounding to most afterwards keeps the window
    // within the area.
    resize(QSize(width, height).expandedTo(minimumSizeHint()).boundedTo(most));
    move(area.center() - QPoint(this->width() / 2, this->height() / 2));
}

TCreatingFolderDialog::TCreatingFolderDialog(QWidget* parent, const QString& start,
                                             std::function<bool(const std::string&)> confirm,
                                             std::function<void(const std::string&)> showError)
    : QFileDialog(parent, QString(), start), confirm_(std::move(confirm)), showError_(std::move(showError)) {
    // Only the toolkit's own chooser passes through accept(), where a typed
    // folder that does not exist yet is created.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
}

void TCreatingFolderDialog::accept() {
    const QStringList files = selectedFiles();
    // Only a first selection that does not exist yet needs the question; an existing folder is
    // accepted directly.
    if (!files.isEmpty() && !QFileInfo::exists(files.first())) {
        const std::string folder = QDir::toNativeSeparators(files.first()).toStdString();
        // A No leaves the chooser open on the typed folder.
        if (!confirm_("The folder " + folder + " does not exist. Create it?")) return;
        // mkpath also creates the missing parent folders; on failure the chooser stays open after
        // the error.
        if (!QDir().mkpath(files.first())) {
            showError_("Cannot create the folder " + folder + ".");
            return;
        }
    }
    QFileDialog::accept();
}

}  // namespace pellmar
