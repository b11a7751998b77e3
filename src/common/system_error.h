#pragma once

#include <QString>

// The system's words for an errno value: "No space left on device".
QString systemErrorText(int error);
