#include "cli/stop_signals.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <windows.h>

#include <mutex>

namespace corvane {
namespace {

std::mutex g_mutex;
StopSignals* g_current = nullptr;
std::function<void()>* g_onStop = nullptr;
std::atomic<bool>* g_stopped = nullptr;
HANDLE g_finished = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_current)
            return FALSE;
        *g_stopped = true;
        (*g_onStop)(); // again on a repeated Ctrl+C: harmless
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process when this returns: give the run the time it is allowed to
        // write the rows collected so far.
        WaitForSingleObject(g_finished, 4500);
    }
    return TRUE;
}

} // namespace

void StopSignals::Block()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::StopSignals(std::function<void()> onStop)
    : m_onStop(std::move(onStop))
{
    std::lock_guard lock(g_mutex);
    if (!g_finished)
        g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_finished);
    g_current = this;
    g_onStop = &m_onStop;
    g_stopped = &m_stopped;
}

StopSignals::~StopSignals()
{
    std::lock_guard lock(g_mutex);
    if (g_current == this) {
        g_current = nullptr;
        g_onStop = nullptr;
        g_stopped = nullptr;
    }
    SetEvent(g_finished);
}

void StopSignals::watch() {}

} // namespace corvane

#endif // Q_OS_WIN
