// Inside the rules: the panel includes its own header.
#include "panel/panel.h"
