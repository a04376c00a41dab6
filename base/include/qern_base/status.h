// The one status helper: return a failure status at once, carry on otherwise.
#pragma once

#include "qern/qern.h"

#define QERN_RETURN_IF_FAILED(expr)  \
  do {                               \
    const HRESULT qern_hr_ = (expr); \
    if (FAILED(qern_hr_)) return qern_hr_; \
  } while (0)

#define QERN_RETURN_IF_NOT_OK(expr)  \
  do {                               \
    const HRESULT qern_hr_ = (expr); \
    if (qern_hr_ != S_OK) return qern_hr_; \
  } while (0)
