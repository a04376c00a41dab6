// RecordFrame reset and the empty memory streams that record bodies and writes start from.
#include "codec/record_frame.h"

namespace qern {

HRESULT createEmptyMemoryStream(IStream** stream) { (void)stream; return E_NOTIMPL; }

HRESULT RecordFrame::reset() { return E_NOTIMPL; }

}  // namespace qern
