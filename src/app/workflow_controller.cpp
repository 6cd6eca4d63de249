#include "app/workflow_controller.h"

#include <QMetaObject>

namespace corvane {

// Forwards the engine's reports from the worker to the GUI thread.
class WorkflowController::Observer : public ProbeObserver, public RunObserver
{
public:
    explicit Observer(WorkflowController* controller)
        : m_controller(controller)
    {
    }

    void probeProgressRange(int maximum) override
    {
        m_controller->post([c = m_controller, maximum] { emit c->probeProgressRange(maximum); });
    }
    void probeProgressValue(int value) override
    {
        m_controller->post([c = m_controller, value] { emit c->probeProgressValue(value); });
    }
    void runStatus(StatusLineKind, const QString& text) override
    {
        m_controller->post([c = m_controller, text] { emit c->runStatus(text); });
    }
    void runProgressRange(int maximum) override
    {
        m_controller->post([c = m_controller, maximum] { emit c->runProgressRange(maximum); });
    }
    void runProgressValue(int value) override
    {
        m_controller->post([c = m_controller, value] { emit c->runProgressValue(value); });
    }
    void runRowAdded(const CollectedRow& row) override
    {
        ++m_controller->m_rowsCollected;
        m_controller->post([c = m_controller, record = row.record] { emit c->runRowAdded(record); });
    }

private:
    WorkflowController* m_controller;
};

WorkflowController::WorkflowController(CancellablePageSource& pages, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
{
    m_thread.setObjectName(QStringLiteral("workflow"));
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_thread.start();
}

WorkflowController::~WorkflowController()
{
    shutdown();
}

void WorkflowController::post(std::function<void()> report)
{
    QMetaObject::invokeMethod(
        this,
        [this, report = std::move(report)] {
            if (!m_shutDown)
                report();
        },
        Qt::QueuedConnection);
}

void WorkflowController::startTask(std::function<void()> task)
{
    Q_ASSERT(!m_busy && !m_shutDown);
    m_busy = true;
    m_pages.reset();
    QMetaObject::invokeMethod(m_workerContext, std::move(task), Qt::QueuedConnection);
}

void WorkflowController::startProbe(const SearchInput& input)
{
    startTask([this, input] {
        Observer observer(this);
        const ProbeResult result = RunCountProbe(input, m_pages, m_state, &observer);
        post([this, result] {
            m_busy = false;
            emit probeFinished(result);
        });
    });
}

void WorkflowController::startRun(const SearchInput& input)
{
    m_rowsCollected = 0;
    m_rowsAtCancel = 0;
    startTask([this, input] {
        Observer observer(this);
        const RunResult result = RunCollection(input, m_pages, m_state, observer);
        post([this, result] {
            m_busy = false;
            emit runFinished(result);
        });
    });
}

void WorkflowController::cancel()
{
    m_rowsAtCancel = m_rowsCollected.load();
    m_state.keepRunning = false;
    m_pages.cancel();
}

void WorkflowController::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    cancel();
    m_thread.quit();
    m_thread.wait();
    m_busy = false;
}

} // namespace corvane
