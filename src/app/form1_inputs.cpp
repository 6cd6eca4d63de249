// The window's handlers of what the user does in the search boxes and the footer.

#include "app/form1.h"

#include "app/auto_size_label.h"
#include "app/reminder.h"
#include "app/window_texts.h"
#include "workflow/status_lines.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QUrl>

namespace corvane {

void Form1::OpenMakerSite()
{
    // Without a browser the click would otherwise do nothing at all.
    if (!QDesktopServices::openUrl(QUrl(window::kMakerAddress)))
        ShowReminder(this, QMessageBox::Warning, window::kCannotOpenAddress.arg(window::kMakerAddress));
}

void Form1::onCheck1Clicked(bool checked)
{
    // The count still applies; only its time estimate follows the box.
    if (m_mode == WindowMode::ReadyToRun)
        m_ui.label3->setCaption(ProbeFoundLine(m_probedCount, EstimateMinutes(m_probedCount, checked)));
    if (checked)
        ShowReminder(this, QMessageBox::Question, window::kIntroductionsWarning);
}

void Form1::onSearchEdited()
{
    // The probe counted another search: starting would collect this one with its page limit.
    // Editing back does not bring the start button back; only a probe does.
    if (m_mode != WindowMode::ReadyToRun)
        return;
    if (m_ui.text1->text() == m_probed.keyword && m_ui.combo1->currentText() == m_probed.region)
        return;
    m_outcome = LastOutcome::SearchChanged;
    m_retryLineShown = false;
    applyMode(WindowMode::Idle);
}

} // namespace corvane
