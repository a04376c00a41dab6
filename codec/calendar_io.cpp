// Moving calendar values between the record stream and the host's DATE.
#include "codec/codec.h"

namespace qern {

HRESULT STDMETHODCALLTYPE Codec::loadDate(DATE* /*date*/, VARIANT_BOOL* /*isEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadTime(DATE* /*date*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadDateTime(DATE* /*date*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveDate(DATE /*aDate*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveTime(DATE /*aDate*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveDateTime(DATE /*aDate*/) { return E_NOTIMPL; }

}  // namespace qern
