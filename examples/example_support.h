// What the three example hosts share: starting the component, checking statuses, dates and text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qern/qern.h"

namespace example {

// Ends the program with a message when a call failed; the examples have no other error path.
inline void check(HRESULT status, const char* what) {
  if (FAILED(status)) {
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(status));
    std::exit(1);
  }
}

// The component runtime for the thread (a registered server on Windows needs it) and one object.
class Session {
 public:
  Session() {
    check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
    check(QERNCreateInstance(IID_ISQERN3, reinterpret_cast<void**>(&qern_)), "QERNCreateInstance");
  }
  ~Session() {
    qern_->Release();
    CoUninitialize();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ISQERN3* operator->() const { return qern_; }
  ISQERN3* get() const { return qern_; }

 private:
  ISQERN3* qern_ = nullptr;
};

// A DATE from calendar fields, through the platform's own conversion.
inline DATE dateOf(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME fields = {};
  fields.wYear = year;
  fields.wMonth = month;
  fields.wDay = day;
  fields.wHour = hour;
  fields.wMinute = minute;
  fields.wSecond = second;
  DATE date = 0;
  if (!SystemTimeToVariantTime(&fields, &date)) check(E_INVALIDARG, "SystemTimeToVariantTime");
  return date;
}

// "YYYY-MM-DD", and " hh:mm:ss" when withTime.
inline std::string textOf(DATE date, bool withTime) {
  SYSTEMTIME fields = {};
  if (!VariantTimeToSystemTime(date, &fields)) return "(no date)";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", fields.wYear, fields.wMonth, fields.wDay);
  std::string result = text;
  if (withTime) {
    std::snprintf(text, sizeof text, " %02u:%02u:%02u", fields.wHour, fields.wMinute, fields.wSecond);
    result += text;
  }
  return result;
}

// A BSTR as UTF-8 for printing (a null BSTR is the empty text); the BSTR stays the caller's.
inline std::string textOf(BSTR text) {
  const int units = text ? static_cast<int>(SysStringLen(text)) : 0;
  if (units == 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, &result[0], size, nullptr, nullptr);
  return result;
}

// A file name from the command line as the wide text the platform's file functions take.
inline std::basic_string<OLECHAR> wideOf(const char* text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::basic_string<OLECHAR> result(static_cast<size_t>(size > 0 ? size : 1), OLECHAR(0));
  if (size > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, &result[0], size);
  result.resize(result.size() - 1);
  return result;
}

}  // namespace example
