#pragma once

#include <QString>

// The error box where there are windows: a modal critical message box with an
// OK button. A window installs it as the application's default error box.
void ShowMessageBox(const QString &caption, const QString &text);
// Makes ShowMessageBox the default error box (Application->SetDefaultErrorBox).
void UseMessageBoxes();
