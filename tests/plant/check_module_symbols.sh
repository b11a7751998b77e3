#!/bin/sh
# The plant module reaches the program's record and settings only through
# plain data and abstract interfaces: none of their code is in it, so that it
# never runs a copy of its own on the program's objects.
set -eu
module=$1
found=$(nm -C --defined-only "$module" \
    | grep -E 'SwitchingRecord|\bSettings?\b|SettingsResolver|\bSettingKey\b|settingDefinition' \
    || true)
if [ -n "$found" ]; then
    echo "$module defines code of the program's record or settings:" >&2
    echo "$found" >&2
    exit 1
fi
