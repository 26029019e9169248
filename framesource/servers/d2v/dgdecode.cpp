// The exports of our project decoder library. Built once serving every project version and once
// per version (OSTREL_D2V_VERSION) for the front-end's versioned copies.
#include <memory>
#include <string>

#include "framesource/servers/d2v/d2vvideo.h"
#include "framesource/servers/dgapi.h"
#include "framesource/servers/mediafile.h"

#ifndef OSTREL_D2V_VERSION
#define OSTREL_D2V_VERSION 0
#endif

#define OSTREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The open project. Callers use the library from one thread at a time.
std::unique_ptr<ostrel::d2v::d2vvideo> current;
ostrel::VideoInfo described;
std::string openerror;  // why the last open or frame failed

void closecurrent() { current.reset(); }
}  // namespace

OSTREL_EXPORT const ostrel::VideoInfo* openMPEG2Source(const char* path) {
  closecurrent();
  ostrel::quietmedia();
  openerror = "no project named";
  if (!path) return nullptr;
  try {
    auto video = std::make_unique<ostrel::d2v::d2vvideo>();
    std::string error;
    if (!video->open(path, OSTREL_D2V_VERSION, error)) {
      openerror = error;
      return nullptr;
    }
    openerror.clear();
    described = video->info();
    current = std::move(video);
    return &described;
  } catch (...) {
    openerror = "out of memory";
    return nullptr;
  }
}

OSTREL_EXPORT const char* lastError(void) { return openerror.c_str(); }

OSTREL_EXPORT const char* openWarning(void) { return current ? current->warning().c_str() : ""; }

OSTREL_EXPORT const unsigned char* getFrame(int frame) {
  if (!current) return nullptr;
  try {
    // A damaged frame's picture too; lastError says why it is not the frame's sound picture.
    const unsigned char* p = current->frame(frame);
    openerror = current->error();
    return p;
  } catch (...) {
    openerror = "out of memory";
    return nullptr;
  }
}

OSTREL_EXPORT int getFramePlanes(int frame, const unsigned char* planes[3], int pitches[3]) {
  if (!current || !planes || !pitches) return 1;
  try {
    const bool given = current->planes(frame, planes, pitches);
    openerror = current->error();
    if (!given) return 1;
    return openerror.empty() ? 0 : 2;
  } catch (...) {
    openerror = "out of memory";
    return 1;
  }
}

OSTREL_EXPORT void closeVideo(void) { closecurrent(); }
