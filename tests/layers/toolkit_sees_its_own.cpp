// Inside the rules: the toolkit includes its own header.
#include "toolkit/tform.h"
