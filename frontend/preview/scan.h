// The scene-change scan: a walk through the whole opened input on a thread of its own that
// compares every frame with the one before and puts the first frame of every new scene into the
// chapter list. Button 1617 of the Chapters page starts it and stops it again.
//
// Threads. The scan thread owns its own frame planes and working record (`scdwork`) and the frame
// source while `guistate::scanning` is set; of the front-end's records it only reads the preview
// settings and writes the preview image when it paints a cut (nothing else uses them while the
// tabs are locked). It writes only the Chapters page's slider 1611, frame edit 1603 and preview
// through the dialog layer, whose setters may be called from any thread and never wait for the
// user-interface thread. Everything else -
// the chapter list, the list box, the info line, the caption and the locked controls - is done on
// the user-interface thread: when the thread is done it sets `scdscan::done` and posts an empty
// message, and the message loop hands the result over (`scdhandover`). A stop only asks: the
// thread looks at `scdscan::keepgoing` once per frame and is never killed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/zeroalloc.h"
#include "platform/threads.h"

namespace ostrel {

struct guirun;

// The planes of one scan: the current frame as fetched, the frame before it, and the landing
// buffer of packed YUY2 fetches. 16-byte aligned, lines back to back.
struct scdplanes {
  zvector<uint8_t> cury, curu, curv;
  zvector<uint8_t> prevy, prevu, prevv;
  zvector<uint8_t> packed;
};

// What a scan needs of the opened input, taken on the user-interface thread at the start.
struct scdinput {
  int width = 0, height = 0;
  int frames = 0;
  bool isavs = false, isd2v = false;
  int colorspace = 1;  // 1 planar 4:2:0, 2 packed YUY2
  int cpuext = 2;      // processor level: 1 takes the MMX macroblock statistics
  int sliderrange = 1000;
};

// Brings frame n into the current planes (the packed plane is the landing place of YUY2 fetches)
// and returns the frame source's status: 0 the frame's picture; 5 (`mpgdamaged`) the decoder's
// picture of a damaged frame, which is scanned as it is; any other value a frame the input could
// not deliver, which is left out: the next frame delivered is compared with the last one. The
// front-end's own source reads the opened input through the frame source.
using scdfetch = std::function<int(const scdinput& in, int n, scdplanes& p)>;
// Renders and paints the current planes (frame n) into the Chapters page after a cut was found;
// it may change the planes in place.
using scdshow = std::function<void(int n, scdplanes& p)>;

// The detector's working state for one scan, set afresh at every start.
struct scdwork {
  std::vector<int32_t> mbsums, prevmbsums;  // pixel sum of every 16x16 luma block
  std::array<int64_t, 4> ringa{};           // luma sum of the frame, the last four frames
  std::array<int64_t, 4> ringb{};           // texture sum of the frame
  std::array<int64_t, 4> ringc{24, 0, 0, 0};  // mean macroblock change + 24
  int slot = 0;                             // ring slot of the current frame, 1..4
  int fill = 0;                             // frames in the rings, at most 4
  std::array<std::array<int32_t, 2>, 3> history{};  // per plane Y, U, V: (p2, p1)
  float prevratioc = 0.0f;
  bool prevsteady = true;
  bool prevcut = false;
  int scanned = 0;
  int lastpos = 0;
};

// One frame n of the scan: the current planes against the previous planes (frame n - 1). Updates
// the working state and returns true when frame n - 1 starts a new scene: the score says how far
// the difference of frame n - 1 to the frame before stands out from its neighbours, and ratios of
// the frames' luma, texture and macroblock change over the last four frames veto weak cuts. The
// planes are not changed.
bool scdframe(scdwork& w, const scdinput& in, const scdplanes& p);

struct scdscan {
  workthread thread;
  std::atomic<int> keepgoing{0};   // 0 asks the thread to end at its next frame
  std::atomic<bool> done{false};   // the thread has left its frame loop; its result is ready
  std::atomic<int> frame{0};       // the frame the thread is at
  bool stopping = false;           // a stop was asked for (user-interface thread only)
  bool startbutton = true;         // enabled state of the encode button at the start

  // Owned by the thread while it runs; read by the user-interface thread after `done`.
  scdinput input;
  scdplanes planes;
  scdwork work;
  std::vector<int32_t> found;  // the chapters found, ascending
  std::atomic<int> damaged{0};   // frames scanned as the decoder gave them, damaged
  std::atomic<int> unread{0};    // frames the input could not deliver, left out
  std::atomic<int> endstatus{0};  // the fetch status of the last frame the thread reached
  std::atomic<int> shown{-1};     // the frame the Chapters page's picture shows (-1: none)

  // The frame source and the painting of cuts; the front-end's own when empty.
  scdfetch fetch;
  scdshow show;
};

// Button 1617: starts a scan, or stops the running one when the button's caption begins with
// "stop".
void scdtoggle(guirun& g);

// The message loop's part: when the thread is done, ends the scan on the user-interface thread
// (chapter list, list box, info line, page). The preview then stands at the last frame the scan
// reached: its picture is drawn, and the three pages' frame edits and sliders name it; when that
// frame could not be read, they name the frame the picture shows and the info line says why.
// Nothing otherwise.
void scdhandover(guirun& g);

// Program exit: asks a running scan to end and waits for its thread; once it has ended the scan
// is over. A thread that does not end in time keeps the frame source, which is then not released.
void scdquit(guirun& g);

// How long a stop and the program exit wait for the thread.
inline constexpr int scdwaitms = 2500;

}  // namespace ostrel
