// Running a host's steps on a thread of its own inside a single-threaded or multithreaded apartment.
#pragma once

#include <functional>

#include "qern/qern.h"

namespace qern::windows_checks {

enum class Apartment { SingleThreaded, Multithreaded };

const char* apartmentName(Apartment apartment);

// Starts a thread, enters the apartment, runs `steps` and leaves the apartment again. The steps'
// gtest assertions count for the calling test; returns the status of entering the apartment.
HRESULT runInApartment(Apartment apartment, const std::function<void()>& steps);

}  // namespace qern::windows_checks
