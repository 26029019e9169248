// Whether an elementary stream's last picture is whole where its bytes stop, told by decoding it.
#pragma once

#include <cstdint>

#include "framesource/servers/d2v/joinedview.h"

namespace ostrel::d2v {

enum class wholeness : uint8_t { unknown, whole, cut };

// The last picture that begins before joined offset `end` in the elementary stream from `from`,
// read on to `to` (at or after `end`: the bytes after `end` taken as the stream's): decoded by
// libavcodec from the last I picture before it (with the sequence header before that), it is
// `whole` where the decoder neither refuses nor conceals any of it, `cut` where it does, and
// `unknown` where no I picture with a sequence header before it lies near enough, or the decoder
// gives no picture for it (a B picture ahead of its GOP's I picture).
wholeness lastpicture(joinedview& v, int64_t from, int64_t end, int64_t to);

// Whether the bytes from `end` to `to` can be the rest of the last picture that begins before `end`
// in the elementary stream from `from`, cut off at `end`: the start codes among them (one begun
// before `end` too) are those that go on where the picture stops, its extensions and user data
// before its first slice, then slices in their order (their vertical positions never going back,
// within the picture's height), and none of a picture or a header, which would end it there.
bool picturerest(joinedview& v, int64_t from, int64_t end, int64_t to);

}  // namespace ostrel::d2v
