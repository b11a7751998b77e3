/*
 * Declares a push button control whose Caption is the Qt button text and whose clicks run OnClick.
 */
#pragma once

#include "toolkit/tcontrol.h"
#include "common/tobject.h"

#include <QPushButton>

class TButton : public TControl<QPushButton>
{
    Q_OBJECT
public:
    explicit TButton(QWidget *parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }

    // Runs, through Application->HandleEvent, on every click.
    TNotifyEvent OnClick;
};
