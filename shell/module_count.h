// The module count: live objects, server locks and outside holders of the class object.
#pragma once

#include "qern/qern.h"

namespace qern::shell {

// Both return the new count; interlocked, callable from any thread.
LONG moduleLock();
LONG moduleUnlock();

// The current count, read atomically without a lock.
LONG moduleLockCount();

// Sets the count to 0; only module initialisation calls it, before any object exists.
void resetModuleCount();

}  // namespace qern::shell
