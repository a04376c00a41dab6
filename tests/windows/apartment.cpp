// A thread per apartment, so that each check starts from a thread that has not entered one yet.
#include "apartment.h"

#include <thread>

namespace qern::windows_checks {

const char* apartmentName(Apartment apartment) {
  return apartment == Apartment::SingleThreaded ? "single-threaded apartment" : "multithreaded apartment";
}

HRESULT runInApartment(Apartment apartment, const std::function<void()>& steps) {
  HRESULT entered = E_UNEXPECTED;
  std::thread thread([&] {
    entered = CoInitializeEx(nullptr, apartment == Apartment::SingleThreaded ? COINIT_APARTMENTTHREADED
                                                                             : COINIT_MULTITHREADED);
    if (FAILED(entered)) return;
    steps();
    CoUninitialize();
  });
  thread.join();
  return entered;
}

}  // namespace qern::windows_checks
