/*
 * Connects the batch object's host and progress calls to the window: errors and reports go to the
 * dialogs object, message pumping goes to Qt, and progress moves a Qt progress bar that is kept
 * within its range.
 */
#include "Unit_WidgetBatchHost.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <algorithm>

namespace pellmar {

void TWidgetBatchHost::ShowError(const std::string& text) { dialogs_.ShowError(text); }

void TWidgetBatchHost::ShowReport(const TBatchReport& report) { dialogs_.ShowReport(report); }

void TWidgetBatchHost::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// A maximum below the bar's minimum is raised to that minimum, so the range never inverts.
void TWidgetProgress::SetMax(int max) { bar_.setMaximum(std::max(max, bar_.minimum())); }

void TWidgetProgress::SetPosition(int position) { bar_.setValue(std::clamp(position, bar_.minimum(), bar_.maximum())); }

void TWidgetProgress::StepIt() { SetPosition(bar_.value() + step_); }

}  // namespace pellmar
