#pragma once

// Puts the management decoder's bodies into the fields decoder's frames of the same number.
//
// Threads: one merge task reads the frame stream and, only for management frames, the management
// stream, and is the only consumer of both. It takes the fields stream's frames a batch at a time
// and hands each batch on whole, except that the frames ahead of a management frame go on before it
// waits for the management decoder. It holds at most one management frame; frames wait in the
// fields stream's buffer while it waits.

#include "decode/Frame.hpp"
#include "decode/management/ManagementFrame.hpp"
#include "host/Channel.hpp"

namespace veltrane {

// The same frames in the same order; each management frame (type and subtype 0 to 15) whose number
// the management stream also holds carries that frame's body and traffic indication. The output
// ends after both inputs have ended, or with the first failure of either; when its consumer goes,
// the merge stops and releases both inputs.
Channel<Frame> mergeManagement(Channel<Frame> frames, Channel<ManagementFrame> management);

} // namespace veltrane
