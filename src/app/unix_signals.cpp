#include "app/unix_signals.h"

#include "common/system_error.h"

#include <QSocketNotifier>
#include <QString>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t signalCaught = 0;

} // namespace

void UnixSignals::catchFromNow(std::initializer_list<int> signalNumbers)
{
    if (signalPipe[0] >= 0)
        return;
    // May run before any library is initialised: plain system calls only.
    // Should the pipe fail, the constructor tries again and says why.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = &UnixSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t caughtNow;
    sigemptyset(&caughtNow);
    for (const int number : signalNumbers) {
        ::sigaction(number, &action, nullptr);
        sigaddset(&caughtNow, number);
    }
    // A program that another replaced with itself may start with them
    // blocked and pending (keepAcrossExec): they arrive here now.
    ::sigprocmask(SIG_UNBLOCK, &caughtNow, nullptr);
}

void UnixSignals::keepAcrossExec(std::initializer_list<int> signalNumbers)
{
    sigset_t held;
    sigemptyset(&held);
    for (const int number : signalNumbers)
        sigaddset(&held, number);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    // Caught already: pending again, for the next program's handler.
    if (signalCaught)
        ::raise(signalCaught);
}

int UnixSignals::caught()
{
    return signalCaught;
}

UnixSignals::UnixSignals(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    catchFromNow(signalNumbers);
    if (signalPipe[0] < 0)
        qFatal("socketpair: %s", qPrintable(systemErrorText(errno)));
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignals::readSignal);
}

UnixSignals::~UnixSignals()
{
    delete m_notifier;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

QString UnixSignals::name(int signalNumber)
{
    if (const char *abbreviation = ::sigabbrev_np(signalNumber))
        return QStringLiteral("SIG") + QLatin1String(abbreviation);
    return QStringLiteral("signal %1").arg(signalNumber);
}

void UnixSignals::handle(int signalNumber)
{
    // Only async-signal-safe calls here.
    if (signalCaught)
        ::_exit(128 + signalNumber);
    signalCaught = signalNumber;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

void UnixSignals::readSignal()
{
    char byte = 0;
    if (::read(signalPipe[1], &byte, 1) == 1)
        emit received(static_cast<unsigned char>(byte));
}
