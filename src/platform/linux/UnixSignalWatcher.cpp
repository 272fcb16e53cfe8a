/*
 * Forwards SIGTERM and SIGINT through a process-wide non-blocking pipe. The handler writes one
 * byte per signal, and a QSocketNotifier on the read end emits signalReceived. The pipe outlives
 * any watcher, so signals written before watch() are still delivered. The destructor restores the
 * default signal actions.
 */
#include "platform/linux/UnixSignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace brimly {

namespace {

int g_pipe[2] = {-1, -1};
bool g_installed = false;

extern "C" void forwardSignal(int signalNumber)
{
    // write() may change errno, and the interrupted code must see its own value.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The write end is non-blocking, so with a full pipe the byte is dropped instead of blocking
    // inside the handler.
    [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject *parent)
    : QObject(parent)
{
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    for (int sig : {SIGTERM, SIGINT})
        ::signal(sig, SIG_DFL);
    // Because the pipe is kept, a later installHandlers() reuses it with any bytes still pending.
    g_installed = false;
}

bool UnixSignalWatcher::installHandlers()
{
    if (g_installed)
        return true;
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    for (int sig : {SIGTERM, SIGINT}) {
        struct sigaction action {};
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART restarts system calls that the signal interrupts.
        action.sa_flags = SA_RESTART;
        ::sigaction(sig, &action, nullptr);
    }
    g_installed = true;
    return true;
}

bool UnixSignalWatcher::watch()
{
    if (!installHandlers())
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &UnixSignalWatcher::readPipe);
    return true;
}

void UnixSignalWatcher::readPipe()
{
    unsigned char byte = 0;
    // Reads until the pipe is empty, which the non-blocking read end makes possible, so several
    // signals are delivered in one activation.
    while (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT signalReceived(byte);
}

} // namespace brimly
