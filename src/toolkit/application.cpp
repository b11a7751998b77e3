/*
 * Holds the program's single TApplication and its error handling. HandleEvent runs a handler and
 * turns any exception into a message. ShowException then shows it through the box given to
 * SetErrorBox, or else a critical QMessageBox, or stderr when no widget application exists.
 */
#include "toolkit/application.h"

#include "common/stderr_line.h"
#include "toolkit/exception.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <exception>
#include <utility>

namespace {

TApplication theApplication;

void defaultErrorBox(const QString &caption, const QString &text)
{
    // Without a widget application there is nowhere to put a box.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        sayOnStderr(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    // The text quotes what the operator typed: it is shown as typed, never
    // read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

TApplication *const Application = &theApplication;

QString TApplication::Title() const
{
    QString path = QCoreApplication::applicationFilePath();
    // When Qt cannot tell the executable's path, the first command-line argument is used instead.
    if (path.isEmpty() && !QCoreApplication::arguments().isEmpty())
        path = QCoreApplication::arguments().constFirst();
    // Everything from the first dot on is dropped: "/opt/x/panel.exe" gives "panel".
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
    // Example: "Port busy" becomes "Port busy.".
    return message + QLatin1Char('.');
}

void TApplication::ShowException(const QString &message)
{
    const QString text = ErrorBoxText(message);
    if (m_errorBox)
        m_errorBox(Title(), text);
    else
        defaultErrorBox(Title(), text);
}

void TApplication::SetErrorBox(ErrorBox box)
{
    m_errorBox = std::move(box);
}

void TApplication::HandleNotify(TNotifyEvent handler, TObject *Sender) noexcept
{
    // A null handler does nothing. Sender is captured by reference and used before HandleEvent
    // returns.
    if (handler)
        HandleEvent([&] { handler(Sender); });
}
