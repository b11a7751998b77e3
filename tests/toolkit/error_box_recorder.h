#pragma once

#include "toolkit/application.h"

#include <QStringList>

// Takes the place of the modal error box while it lives, keeping what would
// have been shown.
struct ErrorBoxRecorder
{
    QStringList captions;
    QStringList texts;

    ErrorBoxRecorder()
    {
        Application->SetErrorBox([this](const QString &caption, const QString &text) {
            captions << caption;
            texts << text;
        });
    }
    ~ErrorBoxRecorder() { Application->SetErrorBox({}); }
    ErrorBoxRecorder(const ErrorBoxRecorder &) = delete;
    ErrorBoxRecorder &operator=(const ErrorBoxRecorder &) = delete;
};
