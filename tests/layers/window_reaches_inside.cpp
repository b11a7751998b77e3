// Into a folder: the window links the device link, but this header is the
// device link's own.
#include "device_link/port_holder.h"
