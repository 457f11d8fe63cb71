// Pellmar's main window: the two folders, the coding options, the two batch
// directions with cancel, and the settings file read at the first showing
// and written when the window goes away.
#pragma once

#include <QGroupBox>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Unit_Jpeg2000Utility.h"
#include "Unit_PellmarDialogs.h"
#include "Unit_WidgetBatchHost.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace pellmar {

// A framed group of radio buttons laid out in columns. ItemIndex -1 selects
// none; Click is emitted whenever an item becomes selected, by the user or by
// the program.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);

    int ItemIndex() const;
    // An index past the last item selects the last; one below 0 selects none.
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }

signals:
    void Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
    int columns_;
};

class TFormMainPellmar : public QWidget {
    Q_OBJECT
public:
    // `environment` names the executable, whose path with ".ini" is the
    // settings file; `dialogs` answers the boxes and choosers (the toolkit's
    // own when null).
    explicit TFormMainPellmar(TJpeg2000Utility::TEnvironment environment = TJpeg2000Utility::TEnvironment::Current(),
                              TPellmarDialogs* dialogs = nullptr);
    ~TFormMainPellmar() override;

    // The controls, in creation order.
    QProgressBar* ProgressBar;
    QGroupBox* GroupBoxSrcDir;
    QLineEdit* EditSrcDir;
    QPushButton* ButtonSrcDir;
    QGroupBox* GroupBoxDstDir;
    QLineEdit* EditDstDir;
    QPushButton* ButtonDstDir;
    QGroupBox* GroupBoxExecute;
    QPushButton* ButtonBmpToJp2;
    QPushButton* ButtonJp2ToBmp;
    QPushButton* ButtonCancel;
    QGroupBox* GroupBoxOption;
    QLabel* Label_wlev;
    QLabel* Label_ratio;
    QLabel* Label_dquant;
    QCheckBox* CheckBox_mct;
    QLineEdit* Edit_wlev;
    QLineEdit* Edit_ratio;
    TRadioGroup* RadioGroup_gray;
    QLineEdit* Edit_dquant;
    TRadioGroup* RadioGroup_wt;

    QAction* ActionSrcDir;
    QAction* ActionDstDir;
    QAction* ActionBmpTpJp2;
    QAction* ActionJp2ToBmp;
    QAction* ActionCancel;

    int FSelfL = 0;
    int FSelfT = 0;
    // Created at the first showing.
    std::unique_ptr<TJpeg2000Utility> FJpeg2000Utility;
    bool FUpdating = false;

    // The settings file: the executable's path with ".ini".
    std::string SettingsPath() const;
    void LoadSettings();
    // False after the error box naming the file; the old file is then kept.
    bool SaveSettings();
    void ShowSettings();
    void BeginBusy();
    void EndBusy();
    void UpdateExecuteState();
    bool CheckIntEdit(QLineEdit* edit, int minimum, int maximum, int& value);
    bool CheckFloatEdit(QLineEdit* edit, double minimum, double maximum, double& value);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void EditSrcDirChange();
    void ActionSrcDirExecute();
    void ActionDstDirExecute();
    void ActionBmpTpJp2Execute();
    void ActionJp2ToBmpExecute();
    void ActionCancelExecute();
    void CheckBox_mctClick();
    void RadioGroup_wtClick();
    void RadioGroup_grayClick();
    void ActionListUpdate();

private:
    void FormShow();
    void FormDestroy();
    // Key handlers get the typed character and may swallow it (set it to 0).
    void EditSrcDirKeyPress(QObject* sender, char16_t& key);
    void EditDstDirKeyPress(QObject* sender, char16_t& key);
    void Edit_wlevKeyPress(QObject* sender, char16_t& key);
    void Edit_ratioKeyPress(QObject* sender, char16_t& key);
    void Edit_dquantKeyPress(QObject* sender, char16_t& key);

    void CreateControls();
    void ConnectEvents();
    void ConfirmFolderEdit(QLineEdit* edit, std::string& folder, char16_t& key);
    void RunBatch(void (TJpeg2000Utility::*batch)());
    std::string ExeFolder() const;

    TJpeg2000Utility::TEnvironment FEnvironment;
    std::unique_ptr<TWidgetDialogs> FOwnDialogs;
    TPellmarDialogs& FDialogs;
    std::unique_ptr<TWidgetBatchHost> FHost;
    std::unique_ptr<TWidgetProgress> FProgress;
    std::vector<QWidget*> FComponents;
    bool FShowHandled = false;
    bool FBatchRunning = false;
    bool FCloseRequested = false;
};

}  // namespace pellmar
