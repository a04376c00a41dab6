// MultiByteToWideChar and WideCharToMultiByte over the one code page this platform knows: UTF-8.
#include <cstring>
#include <new>
#include <string>

#include "qern_platform.h"
#include "text_units.h"

namespace {

bool isUtf8CodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

int fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

EXTERN_C int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!isUtf8CodePage(CodePage)) return fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed = CodePage == CP_UTF8 ? MB_ERR_INVALID_CHARS
                                            : (MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS);
  if (dwFlags & ~allowed) return fail(ERROR_INVALID_FLAGS);
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr))
    return fail(ERROR_INVALID_PARAMETER);

  const size_t inputLength = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : size_t(cbMultiByte);
  bool malformed = false;
  std::u16string wide;
  try {
    wide = qern::platform::text::utf16FromUtf8(std::string_view(lpMultiByteStr, inputLength), &malformed);
  } catch (const std::bad_alloc&) {
    return fail(ERROR_NOT_ENOUGH_MEMORY);  // a function of the platform reports, it never throws
  }
  if (malformed && (dwFlags & MB_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
  if (wide.size() > size_t(INT32_MAX)) return fail(ERROR_INVALID_PARAMETER);
  const int needed = static_cast<int>(wide.size());
  if (cchWideChar == 0) return needed;
  if (needed > cchWideChar) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(char16_t));
  return needed;
}

EXTERN_C int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                        BOOL* lpUsedDefaultChar) {
  if (!isUtf8CodePage(CodePage)) return fail(ERROR_INVALID_PARAMETER);
  if (dwFlags & ~DWORD(WC_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
  // UTF-8 can say everything, so the default character has no use and the platform refuses it.
  if (CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar)) return fail(ERROR_INVALID_PARAMETER);
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr))
    return fail(ERROR_INVALID_PARAMETER);

  size_t inputLength = 0;
  if (cchWideChar == -1) {
    while (lpWideCharStr[inputLength] != 0) ++inputLength;
    ++inputLength;
  } else {
    inputLength = size_t(cchWideChar);
  }
  bool malformed = false;
  std::string narrow;
  try {
    narrow = qern::platform::text::utf8FromUtf16(std::u16string_view(lpWideCharStr, inputLength), &malformed);
  } catch (const std::bad_alloc&) {
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (malformed && (dwFlags & WC_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
  if (lpUsedDefaultChar) *lpUsedDefaultChar = malformed ? TRUE : FALSE;
  if (narrow.size() > size_t(INT32_MAX)) return fail(ERROR_INVALID_PARAMETER);
  const int needed = static_cast<int>(narrow.size());
  if (cbMultiByte == 0) return needed;
  if (needed > cbMultiByte) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(lpMultiByteStr, narrow.data(), narrow.size());
  return needed;
}
