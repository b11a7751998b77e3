#pragma once

#include "common/tobject.h"

#include <QMargins>
#include <QRect>
#include <QWidget>

// A top-level window. Its controls are children placed at fixed client-area
// positions; resizing the window moves none of them.
class TForm : public QWidget
{
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption) { setWindowTitle(caption); }

    // Outer bounds: the frame's top-left corner and the frame's size. The
    // client area is what is left inside the window manager's frame, which
    // is only known once the window is on screen; until then it counts as 0.
    void SetBounds(int left, int top, int width, int height);

    TNotifyEvent OnCreate;
    // The window class calls this once its construction is complete; OnCreate
    // runs through Application->HandleEvent.
    void DoCreate();

protected:
    bool event(QEvent *event) override;

private:
    QMargins frameExtents() const;
    void applyBounds();

    QRect m_outer;
    bool m_hasBounds = false;
    QMargins m_appliedFrame;
};
