#pragma once

#include "common/tobject.h"

#include <QString>

#include <functional>

// The program's side of the Qt event loop, with or without a window. Every entry from Qt into a program
// handler (click, user edit, timer tick, window creation) goes through
// HandleEvent, so a failing handler ends only itself: the operator sees an
// error box and the program goes on.
class TApplication
{
public:
    using ErrorBox = std::function<void(const QString &caption, const QString &text)>;

    // The executable's file name without its folder, up to its first ".".
    QString Title() const;

    // Runs handler; anything it throws is caught here and shown. Qt never sees
    // an exception.
    void HandleEvent(const std::function<void()> &handler) noexcept;
    // Runs a component's bound event, if any, for Sender through HandleEvent.
    // Taken by value: a handler that rebinds its own event does not destroy
    // itself while it runs.
    void HandleNotify(TNotifyEvent handler, TObject *Sender) noexcept;

    // Shows ErrorBoxText(message) in the error box.
    void ShowException(const QString &message);
    // What the error box says for message: the message and a full stop.
    static QString ErrorBoxText(const QString &message);

    // Replaces the error box (tests record what would be shown). An empty
    // function restores the default.
    void SetErrorBox(ErrorBox box);
    // The default box: where there are windows, a modal message box (the
    // toolkit's); with none set, the text goes to stderr, as where there is
    // no screen.
    void SetDefaultErrorBox(ErrorBox box);

private:
    ErrorBox m_errorBox;
    ErrorBox m_defaultErrorBox;
};

extern TApplication *const Application;
