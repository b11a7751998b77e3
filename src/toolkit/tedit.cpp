#include "toolkit/tedit.h"

#include "common/application.h"

#include <limits>

TEdit::TEdit(QWidget *parent) : TControl<QLineEdit>(parent)
{
    // QLineEdit cuts at 32767 characters by default; ours holds any text.
    setMaxLength(std::numeric_limits<int>::max());

    // textEdited comes only from the operator's edits, never from setText.
    connect(this, &QLineEdit::textEdited, this,
            [this]() { Application->HandleNotify(OnChange, this); });
}

void TEdit::SetText(const QString &text)
{
    if (text == this->text())
        return;
    // No signal of ours is tied to setText, so the handler below is the only
    // notification and it runs outside any Qt signal emission: an exception
    // from it may travel up through here.
    setText(text);
    const TNotifyEvent handler = OnChange;
    if (handler)
        handler(this);
}
