#include "toolkit/tform.h"

#include "common/application.h"
#include "toolkit/colors.h"
#include "toolkit/message_box.h"

#include <QEvent>
#include <QFont>
#include <QPalette>

TForm::TForm(QWidget *parent) : QWidget(parent)
{
    // Where there is a window, an error is a box over it.
    UseMessageBoxes();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, clBtnFace);
    setPalette(pal);
    setAutoFillBackground(true);

    // The classic dialog font; fontconfig picks the nearest face installed.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    m_outer = QRect(left, top, width, height);
    m_hasBounds = true;
    applyBounds();
}

void TForm::DoCreate()
{
    Application->HandleNotify(OnCreate, this);
}

QMargins TForm::frameExtents() const
{
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

void TForm::applyBounds()
{
    const QMargins frame = frameExtents();
    m_appliedFrame = frame;
    // move() places the frame's corner; resize() sets the client size.
    move(m_outer.topLeft());
    resize(m_outer.width() - frame.left() - frame.right(),
           m_outer.height() - frame.top() - frame.bottom());
}

bool TForm::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A window manager adds its frame some time after the window is shown
    // (and reports it with a move or resize); fit the client area into the
    // requested outer bounds again once, whenever the frame turns out
    // different from the one last allowed for.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        if (m_hasBounds && isWindow() && frameExtents() != m_appliedFrame)
            applyBounds();
        break;
    default:
        break;
    }
    return handled;
}
