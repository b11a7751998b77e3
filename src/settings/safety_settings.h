#pragma once

#include "settings/settings.h"
#include "switching/safety_rules.h"

// The safety rules the settings ask for. The values are the resolver's,
// checked already: one that is not is taken as unset.
SafetyRules safetyRules(const Settings &settings);
