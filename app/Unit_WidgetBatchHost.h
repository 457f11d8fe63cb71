// The batch object's host and progress bar, served by the window's widgets.
#pragma once

#include "Unit_Jpeg2000Utility.h"
#include "Unit_PellmarDialogs.h"

class QProgressBar;

namespace pellmar {

class TWidgetBatchHost : public TBatchHost {
public:
    explicit TWidgetBatchHost(TPellmarDialogs& dialogs) : dialogs_(dialogs) {}

    void ShowError(const std::string& text) override;
    void ShowReport(const TBatchReport& report) override;
    // Handles every pending event of the application and returns at once.
    void ProcessMessages() override;

private:
    TPellmarDialogs& dialogs_;
};

class TWidgetProgress : public TBatchProgress {
public:
    explicit TWidgetProgress(QProgressBar& bar) : bar_(bar) {}

    void SetStep(int step) override { step_ = step; }
    void SetMax(int max) override;
    void SetPosition(int position) override;
    void StepIt() override;

private:
    QProgressBar& bar_;
    int step_ = 10;
};

}  // namespace pellmar
