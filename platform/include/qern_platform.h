// The platform layer for POSIX builds: everything a host or the component needs of the platform.
#pragma once

#include "qern_platform/types.h"
#include "qern_platform/guid.h"
#include "qern_platform/unknown.h"
#include "qern_platform/memory.h"
#include "qern_platform/stream.h"
#include "qern_platform/automation.h"
