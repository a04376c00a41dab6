// RecordFrame: one record being written, its header choices and the memory stream collecting its body.
#pragma once

#include "codec/com_ref.h"

namespace qern {

struct RecordFrame {
  USHORT recordType = 0xFFFF;
  USHORT schema = 0xFFFF;
  ULONG forceSchema = 0;
  BYTE spareByte = 0;
  ULONG headerBit11 = 0;
  ULONG countedStrings = 0;
  ULONG open = 0;
  ComRef<IStream> body;  // copies and assignment share the stream, one reference per frame

  // Drops the body, closes the frame and gives it a new empty body; returns the creation's status.
  HRESULT reset();
};

// A new empty memory stream over a moveable block of 0 bytes that frees the block with the stream.
HRESULT createEmptyMemoryStream(IStream** stream);

}  // namespace qern
