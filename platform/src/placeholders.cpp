// Placeholder bodies for the platform layer, replaced file by file as each part is written.
#include "qern_platform.h"

