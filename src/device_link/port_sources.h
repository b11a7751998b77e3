#pragma once

#include <QString>

// Where the operator names the host device behind COM3. The first source
// that names one wins: the --port option, RELAYPANEL_COM3, then
// relaypanel/relaypanel.conf in the user's config folder ($XDG_CONFIG_HOME,
// ~/.config) and in the system's ($XDG_CONFIG_DIRS, /etc/xdg), a line
// "port=DEVICE" in each.
//
// The sources are asked again at every open, so an operator who fixes the
// file or plugs the adapter in under another name only has to grab again.

// The --port value, handed in once at start; empty for none.
void setCommandLinePort(const QString &device);

// The device the first source names, or an empty string when none does.
// A config file that is there but unusable (unreadable, no port key, an
// empty value) counts as not set and says so on stderr: one line, once for
// as long as the file stays wrong the same way, as a failed grab asks again.
QString configuredCom3Device();
