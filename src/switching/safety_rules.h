#pragma once

#include <optional>

// The rules on the path to the wire. The defaults are no rules at all: the
// panel then switches exactly as it always has.
struct SafetyRules
{
    // false: only the window switches; bus and broker callers are refused.
    bool remote = true;
    // Break before make between channels 11 and 10: an ON goes out no sooner
    // than this many ms after the other channel's OFF. Unset: no interlock.
    std::optional<int> interlockMs;
    // Both channels OFF right after every grab and right before every release.
    bool offAtGrab = false;
    bool offAtRelease = false;
    // At most this many remote commands per channel in any one second.
    std::optional<int> remotePerSecond;
};
