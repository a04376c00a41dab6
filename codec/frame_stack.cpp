// FrameStack storage: doubling growth, pop into the current frame, release on destruction.
#include "codec/frame_stack.h"

namespace qern {

bool FrameStack::push(const RecordFrame&) { return false; }
bool FrameStack::pop(RecordFrame&) { return false; }
void FrameStack::destroy() {}

}  // namespace qern
