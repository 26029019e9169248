// Reused frame memory for the frame servers. Fresh memory for every frame costs a clear and the
// page faults of new pages on each frame; the pool hands out 64-byte aligned blocks that go back
// to it when their last user lets go, and gives them out again as they are, never cleared.
//
// Each server library has one pool for the whole process. Blocks may be let go on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVCodecContext;

namespace ostrel {

// The pitch of the frame servers' rows of `rowbytes` bytes: a multiple of 64, always wider than
// the row.
inline int framepitch(int rowbytes) { return (rowbytes + 64) / 64 * 64; }

// A block of at least `bytes` bytes, 64-byte aligned, with whatever its last user left in it;
// null when no memory is left.
std::shared_ptr<uint8_t> poolblock(std::size_t bytes);

// Has the decoder write its planar 4:2:0, packed YUY2 and BGRA pictures straight into pooled
// blocks laid out as the servers' frames: every plane's rows start 64-byte aligned and the pitch
// is a multiple of 64 wider than the row (and wide enough for the decoder's coded size). Other
// formats, and decoders that cannot write into outside buffers, keep libavcodec's own buffers.
// Call before avcodec_open2.
void pooldecoder(AVCodecContext* dec);

}  // namespace ostrel
