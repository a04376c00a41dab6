// Streams over files: the STGM access and creation flags and SHCreateStreamOnFileEx.
#pragma once

#include "qern_platform/stream.h"

// Access (the low two bits), sharing, and creation flags of a stream or storage.
#define STGM_READ 0x00000000u
#define STGM_WRITE 0x00000001u
#define STGM_READWRITE 0x00000002u
#define STGM_SHARE_DENY_NONE 0x00000040u
#define STGM_SHARE_DENY_READ 0x00000030u
#define STGM_SHARE_DENY_WRITE 0x00000020u
#define STGM_SHARE_EXCLUSIVE 0x00000010u
#define STGM_PRIORITY 0x00040000u
#define STGM_CREATE 0x00001000u
#define STGM_CONVERT 0x00020000u
#define STGM_FAILIFTHERE 0x00000000u
#define STGM_DIRECT 0x00000000u
#define STGM_TRANSACTED 0x00010000u
#define STGM_NOSCRATCH 0x00100000u
#define STGM_NOSNAPSHOT 0x00200000u
#define STGM_SIMPLE 0x08000000u
#define STGM_DIRECT_SWMR 0x00400000u
#define STGM_DELETEONRELEASE 0x04000000u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// Opens or creates the file pszFile and returns a stream over it in *ppstm, positioned at 0.
// grfMode: STGM_READ, STGM_WRITE or STGM_READWRITE, any sharing flag (accepted, not enforced), and
// STGM_CREATE (create or truncate) or STGM_FAILIFTHERE; with STGM_FAILIFTHERE, fCreate TRUE creates
// a new file and fails on an existing one, fCreate FALSE opens an existing one and fails otherwise.
// Transacted, conversion and delete-on-release modes are refused with STG_E_INVALIDFLAG.
// dwAttributes applies to a new file: FILE_ATTRIBUTE_READONLY makes it read-only. pstmTemplate is
// reserved and ignored. The name is UTF-16; a lone U+DC80..U+DCFF stands for the raw byte 0x80..0xFF
// of a POSIX name that is not UTF-8. Failures: HRESULT_FROM_WIN32 of the file error (not found,
// path not found, access denied, file exists, ...), E_INVALIDARG for null arguments.
// Reads at the end of the file deliver fewer bytes with S_OK; the stream reads and writes at its own
// position with positioned I/O, so clones and other handles on the file never move it.
EXTERN_C QERN_PLATFORM_API HRESULT STDAPICALLTYPE SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode,
                                                                         DWORD dwAttributes, BOOL fCreate,
                                                                         IStream* pstmTemplate, IStream** ppstm);
