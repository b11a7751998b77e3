/*
 * Connects the button's clicked signal to OnClick, run through Application->HandleNotify.
 */
#include "toolkit/tbutton.h"

#include "common/application.h"

TButton::TButton(QWidget *parent) : TControl<QPushButton>(parent)
{
    connect(this, &QAbstractButton::clicked, this,
            [this]() { Application->HandleNotify(OnClick, this); });
}
