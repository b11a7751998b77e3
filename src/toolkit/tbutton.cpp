#include "toolkit/tbutton.h"

#include "toolkit/application.h"

TButton::TButton(QWidget *parent) : TControl<QPushButton>(parent)
{
    connect(this, &QAbstractButton::clicked, this, [this]() {
        Application->HandleEvent([this]() {
            // A copy, so that a handler replacing OnClick does not destroy
            // itself while it runs.
            const TNotifyEvent handler = OnClick;
            if (handler)
                handler(this);
        });
    });
}
