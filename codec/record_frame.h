// RecordFrame: one record being written, its type, schema and the memory stream collecting its body.
#pragma once

#include "qern_base/com_ref.h"

namespace qern {

struct RecordFrame {
  USHORT recordType = 0xFFFF;
  USHORT schema = 0xFFFF;
  ULONG open = 0;
  ComRef<IStream> body;  // copies and assignment share the stream, one reference per frame
};

// A new empty memory stream over a moveable block of 0 bytes that frees the block with the stream.
HRESULT createEmptyMemoryStream(IStream** stream);

}  // namespace qern
