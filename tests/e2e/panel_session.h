#pragma once

// Drives the real panel the way an operator does: its own Xvfb, the built
// executable wired to a pseudo-terminal, and clicks, keys, clipboard reads
// and screen grabs through the ordinary X tools (xdotool, xclip, ImageMagick,
// tesseract). Every call that can fail returns false or an empty optional and
// leaves the reason, with the tool's output, in error().

#include "pty_device.h"

#include <QByteArray>
#include <QColor>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>

// Verifies a session call that can fail (session->call); a failure reports
// the session's own reason.
#define VERIFY_PANEL(session, call) QVERIFY2((session)->call, qPrintable((session)->error()))

struct ToolResult
{
    bool finished = false; // false: did not start or was killed at the deadline
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return finished && exitCode == 0; }
    QString describe(const QString &program) const;
};

// One Xvfb on a display number nobody else uses; stopped on destruction.
class VirtualScreen
{
public:
    VirtualScreen() = default;
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen &) = delete;
    VirtualScreen &operator=(const VirtualScreen &) = delete;

    bool start(QString *why, int timeoutMs = 15000);
    void stop();
    bool isRunning() const;
    QString display() const { return m_display; }

    // The test's environment aimed at this display, minus the offscreen
    // platform the test process itself runs under.
    QProcessEnvironment environment() const;
    // Runs an X tool on this display; killed if it outlives timeoutMs.
    ToolResult run(const QString &program, const QStringList &args, int timeoutMs = 10000,
                   const QByteArray &input = {}) const;
    // Makes bytes the clipboard's content, offered as UTF8_STRING whether or
    // not they are valid UTF-8 (xclip keeps serving them in the background).
    bool setClipboard(const QByteArray &bytes, QString *why) const;

private:
    std::unique_ptr<QProcess> m_xvfb;
    QString m_display;
};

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
    // The command line of the next launch (--log FILE, --no-bus, ...).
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
    // The box's message, one entry per line.
    std::optional<QStringList> readBoxText(const QString &box);
    bool fail(const QString &why);
    bool fail(const QString &program, const ToolResult &r);
    bool xdotool(const QStringList &args, int timeoutMs = 10000);
    bool focusWindow(const QString &window);
    std::optional<QString> findVisible(const QString &namePattern, bool sync, int timeoutMs);
    std::optional<QByteArray> clipboardStamp();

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
