/*
 * Turns stop signals into bytes on a self-pipe: the handler writes each signal number, the loop
 * watches fd(), and take() drains the pipe.
 */
#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void onStopSignal(int sig)
{
    // Restore errno so the interrupted code does not see the write's errno.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals()
{
    // Non-blocking, so a full pipe drops the byte rather than block the handler, and take() stops
    // once drained.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    struct sigaction sa
    {
    };
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
}

StopSignals::~StopSignals()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int StopSignals::fd() const
{
    return g_pipe[0];
}

int StopSignals::take()
{
    unsigned char buf[16];
    int sig = 0;
    ssize_t n;
    // The most recent pending signal wins.
    while ((n = ::read(g_pipe[0], buf, sizeof buf)) > 0)
        sig = buf[n - 1];
    return sig;
}
