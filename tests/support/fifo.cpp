#include "fifo.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::testing {

Fifo::Fifo(const QString& path)
    : m_path(path)
    , m_made(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
{
}

bool Fifo::release() const
{
    // Without a reader this fails at once (ENXIO) instead of waiting.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

ReleaseWhenStuck::ReleaseWhenStuck(const Fifo& fifo, std::chrono::seconds patience)
    : m_watcher([this, &fifo, patience] {
        std::unique_lock lock(m_mutex);
        if (m_done.wait_for(lock, patience, [this] { return m_finished; }))
            return;
        m_stuck = true;
        // Until the reader lets go: it may not have reached open() yet.
        while (!m_finished) {
            lock.unlock();
            fifo.release();
            lock.lock();
            m_done.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_finished; });
        }
    })
{
}

ReleaseWhenStuck::~ReleaseWhenStuck()
{
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_watcher.join();
}

bool ReleaseWhenStuck::stuck() const
{
    std::lock_guard lock(m_mutex);
    return m_stuck;
}

} // namespace corvane::testing
