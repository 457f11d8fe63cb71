// The modal boxes and choosers of the main window, behind one interface so
// that tests answer them instead of a person.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "Unit_BatchReport.h"

class QLabel;
class QPushButton;
class QWidget;

namespace pellmar {

class TPellmarDialogs {
public:
    virtual ~TPellmarDialogs() = default;

    // A modal box with the error icon and one OK button; "\r\n" breaks a line.
    virtual void ShowError(const std::string& text) = 0;
    // A batch's report of its failures and warnings, modal.
    virtual void ShowReport(const TBatchReport& report) = 0;
    // A modal question answered with Yes or No.
    virtual bool Confirm(const std::string& text) = 0;
    // The modal folder chooser opened on `start`; the chosen folder, or none
    // when the user cancels. With `allowCreate` the user may type a folder
    // that does not exist; it is created after the user confirms.
    virtual std::optional<std::string> ChooseFolder(const std::string& start, bool allowCreate) = 0;
};

// The toolkit's own boxes and folder chooser, owned by `parent`'s window.
class TWidgetDialogs : public TPellmarDialogs {
public:
    explicit TWidgetDialogs(QWidget* parent) : parent_(parent) {}

    void ShowError(const std::string& text) override;
    void ShowReport(const TBatchReport& report) override;
    bool Confirm(const std::string& text) override;
    std::optional<std::string> ChooseFolder(const std::string& start, bool allowCreate) override;

    // The window is going away: later boxes stand on their own.
    void Detach() { parent_ = nullptr; }

private:
    QWidget* parent_;
};

// The files of a report: read-only text that scrolls, and can be selected and
// copied. It asks for room for all its lines; its window decides how much it
// gets.
class TReportText : public QPlainTextEdit {
    Q_OBJECT
public:
    TReportText(const QString& text, QWidget* parent);
    QSize sizeHint() const override;

private:
    int widest_ = 0;
};

// A batch's report: the summary with the counts and the source folder, then
// the failures and the warnings in one text below it, and OK (Return and
// Escape too) and Copy (the summary and the files to the clipboard). It opens
// within the available area of its screen however many files it lists, and
// can be resized.
class TReportDialog : public QDialog {
    Q_OBJECT
public:
    TReportDialog(const TBatchReport& report, QWidget* parent);

    // The summary, a blank line and the files: what Copy puts on the clipboard.
    QString Text() const;

    QLabel* Summary;
    TReportText* Files;
    QPushButton* ButtonOk;
    QPushButton* ButtonCopy;

private:
    void FitToScreen();
};

// The toolkit's folder chooser that also accepts a typed folder which does not
// exist yet: it asks `confirm` and creates the folder before accepting.
class TCreatingFolderDialog : public QFileDialog {
    Q_OBJECT
public:
    TCreatingFolderDialog(QWidget* parent, const QString& start, std::function<bool(const std::string&)> confirm,
                          std::function<void(const std::string&)> showError);

    void accept() override;

private:
    std::function<bool(const std::string&)> confirm_;
    std::function<void(const std::string&)> showError_;
};

}  // namespace pellmar
