// The component runtime's per-thread initialisation: CoInitializeEx and CoUninitialize.
#pragma once

#include "qern_platform/types.h"

// Concurrency models a thread asks for. Objects here are called directly on any thread, so the
// model changes nothing but is accepted as a host passes it.
#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

// Counts the calling thread's initialisations: S_OK for the first, S_FALSE for each further one
// (each to be paired with CoUninitialize). pvReserved is not used.
EXTERN_C QERN_PLATFORM_API HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// Takes back one of the calling thread's initialisations; nothing when it has none.
EXTERN_C QERN_PLATFORM_API void STDAPICALLTYPE CoUninitialize(void);
