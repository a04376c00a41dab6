// The platform layer for POSIX builds: everything a host or the component needs of the platform.
#pragma once

#include "qern_platform/types.h"
#include "qern_platform/guid.h"
#include "qern_platform/unknown.h"
#include "qern_platform/com_init.h"
#include "qern_platform/memory.h"
#include "qern_platform/stream.h"
#include "qern_platform/file_stream.h"
#include "qern_platform/automation.h"
#include "qern_platform/system.h"
#include "qern_platform/registry.h"
#include "qern_platform/resources.h"
#include "qern_platform/module.h"
#include "qern_platform/synchronization.h"
