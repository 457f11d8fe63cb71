#include "Unit_PellmarDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <utility>

namespace pellmar {
namespace {

QString BoxText(const std::string& text) { return QString::fromStdString(text).replace("\r\n", "\n"); }

}  // namespace

void TWidgetDialogs::ShowError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString(), BoxText(text), QMessageBox::Ok, parent_);
    box.exec();
}

void TWidgetDialogs::ShowWarning(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QString(), BoxText(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool TWidgetDialogs::Confirm(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QString(), BoxText(text), QMessageBox::Yes | QMessageBox::No, parent_);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> TWidgetDialogs::ChooseFolder(const std::string& start, bool allowCreate) {
    QString chosen;
    if (allowCreate) {
        TCreatingFolderDialog dialog(
            parent_, QString::fromStdString(start), [this](const std::string& text) { return Confirm(text); },
            [this](const std::string& text) { ShowError(text); });
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    } else {
        chosen = QFileDialog::getExistingDirectory(parent_, QString(), QString::fromStdString(start),
                                                   QFileDialog::ShowDirsOnly);
    }
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen).toStdString();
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
    if (!files.isEmpty() && !QFileInfo::exists(files.first())) {
        const std::string folder = QDir::toNativeSeparators(files.first()).toStdString();
        if (!confirm_("The folder " + folder + " does not exist. Create it?")) return;
        if (!QDir().mkpath(files.first())) {
            showError_("Cannot create the folder " + folder + ".");
            return;
        }
    }
    QFileDialog::accept();
}

}  // namespace pellmar
