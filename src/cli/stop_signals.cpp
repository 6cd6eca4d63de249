#include "cli/stop_signals.h"

#include <QtGlobal>

#ifndef Q_OS_WIN // Windows: stop_signals_win.cpp

#include <pthread.h>
#include <signal.h>

namespace corvane {

// SIGUSR1 only wakes the watcher when the program is done with it.
static sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

void StopSignals::Block()
{
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void()> onStop)
    : m_onStop(std::move(onStop))
    , m_watcher([this] { watch(); })
{
}

StopSignals::~StopSignals()
{
    m_quit = true;
    pthread_kill(m_watcher.native_handle(), SIGUSR1);
    m_watcher.join();
}

void StopSignals::watch()
{
    const sigset_t set = watchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        if (m_quit.load())
            return;
        if (signal == SIGINT || signal == SIGTERM) {
            m_stopped = true;
            m_onStop(); // again on a repeated signal: harmless
        }
    }
}

} // namespace corvane

#endif // !Q_OS_WIN
