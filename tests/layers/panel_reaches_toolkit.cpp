// The panel knows nothing of the window toolkit, which sits above it.
#include "toolkit/tedit.h"
