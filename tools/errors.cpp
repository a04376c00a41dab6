// Error texts: the names of the status codes the component and its streams answer with.
#include "errors.h"

#include <cstdio>

namespace qern::tool {

namespace {

// Turns status codes into text for error messages. ComponentError builds its message through
// describeStatus, which prints the number and looks for a name in one table, in order, so the
// first matching row wins. A code without a row is still reported, by number alone.
struct NamedStatus {
  HRESULT status;
  const char* name;
};

const NamedStatus kNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_HANDLE, "E_HANDLE"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG (the component is not registered)"},
    {STG_E_INVALIDFUNCTION, "STG_E_INVALIDFUNCTION"},
    {STG_E_FILENOTFOUND, "STG_E_FILENOTFOUND"},
    {STG_E_ACCESSDENIED, "STG_E_ACCESSDENIED"},
    {STG_E_INSUFFICIENTMEMORY, "STG_E_INSUFFICIENTMEMORY"},
    {STG_E_INVALIDPOINTER, "STG_E_INVALIDPOINTER"},
    {STG_E_READFAULT, "STG_E_READFAULT"},
    {STG_E_WRITEFAULT, "STG_E_WRITEFAULT"},
    {STG_E_SEEKERROR, "STG_E_SEEKERROR"},
    {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL"},
    {STG_E_INVALIDFLAG, "STG_E_INVALIDFLAG"},
    {HRESULT_FROM_WIN32(2), "file not found"},
    {HRESULT_FROM_WIN32(3), "path not found"},
    {HRESULT_FROM_WIN32(80), "file exists"},
    {HRESULT_FROM_WIN32(206), "file name too long"},
};

}  // namespace

// The status is also kept as a value, so a caller can test the code without parsing the message.
ComponentError::ComponentError(const std::string& what, HRESULT status)
    : std::runtime_error(what + " failed: " + describeStatus(status)), status_(status) {}

std::string describeStatus(HRESULT status) {
  char number[16];
  // Going through uint32_t first matters where long has 64 bits: a negative status would otherwise
  // be sign-extended to sixteen digits and be cut off by the buffer. Eight digits, "0x" and the
  // terminator take 11 of the 16 characters.
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(status)));
  for (const NamedStatus& named : kNames) {
    if (named.status == status) return std::string(number) + " (" + named.name + ")";
  }
  return number;
}

}  // namespace qern::tool
