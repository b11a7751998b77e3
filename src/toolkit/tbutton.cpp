#include "toolkit/tbutton.h"

#include "toolkit/application.h"

TButton::TButton(QWidget *parent) : TControl<QPushButton>(parent)
{
    connect(this, &QAbstractButton::clicked, this,
            [this]() { Application->HandleNotify(OnClick, this); });
}
