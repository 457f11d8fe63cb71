// The modal boxes and choosers of the main window, behind one interface so
// that tests answer them instead of a person.
#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace pellmar {

class TPellmarDialogs {
public:
    virtual ~TPellmarDialogs() = default;

    // A modal box with the error icon and one OK button; "\r\n" breaks a line.
    virtual void ShowError(const std::string& text) = 0;
    // The same with the warning icon.
    virtual void ShowWarning(const std::string& text) = 0;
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
    void ShowWarning(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    std::optional<std::string> ChooseFolder(const std::string& start, bool allowCreate) override;

    // The window is going away: later boxes stand on their own.
    void Detach() { parent_ = nullptr; }

private:
    QWidget* parent_;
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
