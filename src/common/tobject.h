#pragma once

#include <QObject>

#include <functional>

using TObject = QObject;
// Handlers receive the control that raised the event, so one handler can serve
// several controls.
using TNotifyEvent = std::function<void(TObject *Sender)>;
