// Test code that names the POSIX platform layer's header gets the platform's own headers on Windows.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
