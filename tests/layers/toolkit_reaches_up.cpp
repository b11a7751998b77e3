// Across a layer: the toolkit knows nothing of the window built on it.
#include "main_window/tform1.h"
