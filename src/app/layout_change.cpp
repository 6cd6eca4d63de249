#include "app/layout_change.h"

#include "app/enter_clicks.h"
#include "app/form1_controls.h"
#include "app/reminder.h"
#include "app/window_texts.h"
#include "app/workflow_controller.h"
#include "portal/page_rules.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace corvane {

LayoutChange::LayoutChange(QWidget* window, const Form1Controls& controls, WorkflowController* workflow,
                           QString rulesFile)
    : QObject(window)
    , m_window(window)
    , m_workflow(workflow)
    , m_rulesFile(std::move(rulesFile))
    , m_button(new QPushButton(window::kContinueRun, controls.frame1))
{
    m_button->setObjectName(QStringLiteral("continueRun"));
    m_button->setFont(controls.command2->font());
    m_button->setGeometry(controls.command2->geometry());
    m_button->hide();
    QWidget::setTabOrder(controls.command2, m_button);
    ClickOnEnter(m_button);
    connect(m_button, &QPushButton::clicked, this, &LayoutChange::continueRun);
    connect(workflow, &WorkflowController::runJournaled, this, [this](qint64 id) { m_runId = id; });
    connect(workflow, &WorkflowController::resumeStarted, this, [this](const RunSummary& run) { m_runId = run.id; });
}

void LayoutChange::stopped(const QString& reason)
{
    const QString shown = m_rulesFile.isEmpty() ? QString() : QDir::toNativeSeparators(m_rulesFile);
    auto* box = new QMessageBox(QMessageBox::Warning, window::kReminderTitle, window::kLayoutChangedBox.arg(reason, shown),
                                QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("layoutChangedBox"));
    box->button(QMessageBox::Ok)->setText(window::kOk);
    if (!m_rulesFile.isEmpty()) {
        QPushButton* open = box->addButton(window::kOpenRulesFolder, QMessageBox::ActionRole);
        open->setObjectName(QStringLiteral("openRulesFolder"));
        connect(open, &QPushButton::clicked, this, &LayoutChange::openFolder);
    }
    box->setDefaultButton(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    if (m_runId > 0 && !m_workflow->journalPath().isEmpty()) {
        m_button->show();
        // The next step once the box is read: Enter carries the run on.
        connect(box, &QMessageBox::finished, m_button, [button = m_button] {
            if (button->isVisible())
                button->setFocus(Qt::OtherFocusReason);
        });
    }
    box->show();
}

void LayoutChange::modeChanged(WindowMode mode)
{
    if (!IsBusy(mode))
        return;
    m_button->hide();
    // A new run is numbered when the journal takes it (a resumed one when it starts, which comes
    // after this): none until then.
    if (mode == WindowMode::Probing || mode == WindowMode::Running || mode == WindowMode::Resuming)
        m_runId = 0;
}

void LayoutChange::continueRun()
{
    // The file may have been written since the window started, or have a fault still.
    const PageRulesLoad load = ChoosePageRules({}, m_rulesFile);
    if (!load.rules) {
        ShowReminder(m_window, QMessageBox::Warning, window::kRulesRefusedStillResumable.arg(load.error));
        return;
    }
    m_workflow->setPageRules(load.rules);
    emit continueRequested(m_runId);
}

void LayoutChange::openFolder()
{
    // The folder may not exist yet: the settings file is written only when something changes.
    const QString folder = QFileInfo(m_rulesFile).absolutePath();
    QDir().mkpath(folder);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        ShowReminder(m_window, QMessageBox::Warning, window::kCannotOpenFolder.arg(QDir::toNativeSeparators(folder)));
}

} // namespace corvane
