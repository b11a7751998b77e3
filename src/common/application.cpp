/*
 * Holds the program's single TApplication and its error handling. HandleEvent runs a handler and
 * turns any exception into a message. ShowException then shows that message through the box set by
 * SetErrorBox, else through the default box, else on stderr.
 */
#include "common/application.h"

#include "common/exception.h"
#include "common/stderr_line.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace {

TApplication theApplication;

} // namespace

TApplication *const Application = &theApplication;

QString TApplication::Title() const
{
    QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty() && !QCoreApplication::arguments().isEmpty())
        path = QCoreApplication::arguments().constFirst();
    // For example, "/usr/bin/panel.bin" gives "panel"; with no path and no arguments, the result
    // is empty.
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

void TApplication::HandleEvent(const std::function<void()> &handler) noexcept
{
    QString message;
    try {
        handler();
        return;
    } catch (const Exception &e) {
        message = e.Message();
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown exception");
    }
    // The box itself must not let anything escape into Qt either.
    try {
        ShowException(message);
    } catch (...) {
        sayOnStderr(message);
    }
}

QString TApplication::ErrorBoxText(const QString &message)
{
    return message + QLatin1Char('.');
}

void TApplication::ShowException(const QString &message)
{
    const QString text = ErrorBoxText(message);
    if (m_errorBox)
        m_errorBox(Title(), text);
    else if (m_defaultErrorBox)
        m_defaultErrorBox(Title(), text);
    else
        sayOnStderr(text);
}

void TApplication::SetErrorBox(ErrorBox box)
{
    m_errorBox = std::move(box);
}

void TApplication::SetDefaultErrorBox(ErrorBox box)
{
    m_defaultErrorBox = std::move(box);
}

void TApplication::HandleNotify(TNotifyEvent handler, TObject *Sender) noexcept
{
    if (handler)
        HandleEvent([&] { handler(Sender); });
}
