#pragma once

#include "toolkit/tcontrol.h"
#include "common/tobject.h"

#include <QLineEdit>

// Single-line text box.
//
// OnChange runs once for every change of the text:
//  - SetText with a different text calls it directly before returning, so an
//    exception it throws leaves SetText and ends the calling handler;
//  - each edit by the operator (typing, deleting, pasting) runs it through
//    Application->HandleEvent.
// SetText with the text already there changes nothing and raises nothing.
class TEdit : public TControl<QLineEdit>
{
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString &text);

    TNotifyEvent OnChange;
};
