#pragma once

// Drives the real panel the way an operator does: its own Xvfb, the built
// executable wired to a pseudo-terminal, and clicks, keys, clipboard reads
// and screen grabs through the ordinary X tools (xdotool, xclip, ImageMagick,
// tesseract). Every call that can fail returns false or an empty optional and
// leaves the reason, with the tool's output, in error(). The one header the
// suites include: the screen and its tools come with it.

#include "pty_device.h"
#include "virtual_screen.h"

#include <QByteArray>
#include <QColor>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>

// Verifies a session call that can fail (session->call); a failure reports
// the session's own reason.
#define VERIFY_PANEL(session, call) QVERIFY2((session)->call, qPrintable((session)->error()))

// One run of the panel on a VirtualScreen, its COM3 a fresh pseudo-terminal.
// Whatever is still running is killed on destruction.
class PanelSession
{
public:
    PanelSession(const VirtualScreen &screen, QString executable);
    ~PanelSession();
    PanelSession(const PanelSession &) = delete;
    PanelSession &operator=(const PanelSession &) = delete;

    // Starts the panel and waits for its window. RELAYPANEL_COM3 defaults to
    // the device's slave; env adds to or overrides the environment, and an
    // empty value removes the variable.
    bool launch(const QMap<QString, QString> &env = {}, int timeoutMs = 20000);
    // Starts the panel as launch() does, without waiting for its window.
    bool start(const QMap<QString, QString> &env = {});
    // The command line of the next start.
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }

    PtyDevice &device() { return *m_device; }
    QProcess &process() { return *m_panel; }
    qint64 pid() const;
    QString windowId() const { return m_window; }
    // Where the window's client area starts on the screen, and its size.
    QRect clientArea() const { return m_clientArea; }
    // What the panel printed to stdout and stderr so far.
    QByteArray output();
    QString error() const { return m_error; }

    // Resident memory (VmRSS) in KiB and CPU time used so far in seconds;
    // -1 when the process is gone.
    long residentKiB() const;
    double cpuSeconds() const;

    // Paths the panel process has open right now (/proc/<pid>/fd targets).
    QStringList openPaths() const;
    bool holds(const QString &path) const { return openPaths().contains(path); }

    // --- operator actions on the main window ---
    bool click(const QString &control);
    bool clickAt(QPoint client);
    // Clicks into the field, selects all and types text key by key.
    bool typeInto(const QString &control, const QString &text);
    // Clicks into the field, selects all and pastes bytes over it.
    bool pasteInto(const QString &control, const QByteArray &bytes);
    // Moves the window so its client area starts at topLeft.
    bool moveWindow(QPoint topLeft);
    // xdotool key names, e.g. "ctrl+a" or "Return"; sent to the window that
    // has the keyboard focus, after giving it to window (main one if empty).
    bool keys(const QStringList &keys, const QString &window = {});
    // The control's whole text as ctrl+a, ctrl+c puts it on the clipboard.
    std::optional<QString> readText(const QString &control);
    // The same for comparing in a test: "<unreadable>", with the reason
    // logged, when it could not be read.
    QString textOf(const QString &control);
    // The colour on screen at a point of the client area.
    std::optional<QColor> pixelAt(QPoint client);

    // --- the error box ---
    // Waits for a visible window of the panel captioned like the program.
    std::optional<QString> waitForErrorBox(int timeoutMs = 10000);
    bool waitForNoErrorBox(int timeoutMs = 10000);
    // The first line of the box's message as read off the screen (OCR), for
    // comparing in a test: "<unreadable>", with the reason logged, when no
    // box came up or no text could be read off it.
    QString errorBoxLine();
    // Waits for the box, presses Return in it and waits for it to go.
    bool dismissErrorBox();

    // --- ending ---
    // Asks the window to close, as a window manager's close button does.
    bool closeWindow();
    bool waitForExit(int timeoutMs = 10000);
    void kill();

    // For a failed test: grabs the screen into e2e-<test function>.png in the
    // working folder and logs it with the last error and the panel's output.
    void reportFailure();

private:
    bool fail(const QString &why);
    // Focuses the main window and clicks the control, as before any typing.
    bool focusAndClick(const QString &control);
    // The pattern of the error box's caption: the program's file name.
    QString errorBoxPattern() const;

    const VirtualScreen &m_screen;
    QString m_executable;
    QStringList m_arguments;
    std::unique_ptr<PtyDevice> m_device;
    std::unique_ptr<QProcess> m_panel;
    QByteArray m_output;
    QString m_window;
    QRect m_clientArea;
    QString m_error;
};
