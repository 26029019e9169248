// The project decoder's exported functions ("DGDecode.dll"), plain C calling convention.
//
// One project is open at a time per library. `openMPEG2Source` opens a ".d2v" project (closing any
// project open before) and returns its video description, or null when the project cannot be
// opened. `getFrame` decodes display frame n (0-based; clamped to the project's frames) and returns
// the address of its Y, U and V planes, contiguous and without padding: width x height luma bytes,
// then the two chroma planes of (width / 2) x height bytes each for a 4:2:2 project (pixel type
// YUY2) or (width / 2) x (height / 2) for 4:2:0 (pixel type YV12). The bytes stay valid until the
// next call. It returns null when no project is open or the decoder has no picture to give; a
// damaged frame gives a picture (the decoder's own decode of it, or where it has none, the nearest
// picture before it in display order that the decoder gives, none before: the nearest after).
// `closeVideo` closes the open project.
#pragma once

#include "framesource/servers/videoinfo.h"

extern "C" {
typedef const ostrel::VideoInfo* (*dgopenfn)(const char* path);
typedef const unsigned char* (*dggetfn)(int frame);
typedef void (*dgclosefn)(void);
// Our own library's additions, looked up only where present. `lastError`: why the last open
// failed, and after each frame since, empty when the frame gave its sound picture, else why not
// (damaged, or no picture). `getFramePlanes`: display frame n (as for `getFrame`) where the
// decoder made it, without a copy: sets the addresses of its Y, U and V planes, of the sizes
// `getFrame` gives, and the pitch of each; 0 for the frame's sound picture, 2 for a picture given
// for a damaged frame, 1 when no project is open or there is no picture to give. The planes stay
// valid until the next call.
// `openWarning`: after a successful open, what the project lacks that does not keep it from being
// served (its streams hold fewer pictures than its data lines list), else empty.
typedef const char* (*dgerrorfn)(void);
typedef int (*dgplanesfn)(int frame, const unsigned char* planes[3], int pitches[3]);
}
