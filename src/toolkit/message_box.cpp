#include "toolkit/message_box.h"

#include "common/application.h"

#include <QMessageBox>

void ShowMessageBox(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    // The text quotes what the operator typed: it is shown as typed, never
    // read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void UseMessageBoxes()
{
    Application->SetDefaultErrorBox(&ShowMessageBox);
}
