// The frame source: the only way the encoder and the front-end obtain source pictures.
//
// Two outside libraries stand behind it, loaded from the program folder: the script frame server
// "avisynth.dll" (".avs" scripts) and the MPEG-2 project decoder "DGDecode.dll" (".d2v" projects).
// Their objects and exceptions stay inside this layer; every operation reports an integer status.
//
// The state is process-wide and used by one thread at a time (the set-up, then one reader, then
// the program's exit), so it has no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// What the open operations report of the video.
struct srcvideo {
  int width = 0;
  int height = 0;
  int frames = 0;
  uint32_t ratenum = 0;
  uint32_t rateden = 0;
  int pixeltype = 0;
  int format = 0;  // 1 planar 4:2:0, 2 YUY2, 0 any other layout (pixelformat)
};

// The folder (absolute, normally the program folder) from which both libraries are loaded.
void framesrcdir(const std::string& folder);

// Pixel-type classification: 1 planar 4:2:0 (both plane orders), 2 interleaved YUY2, 0 other.
int pixelformat(int32_t pixeltype);

// Script frame server.
// Loads "avisynth.dll" and creates its environment with the given interface version: 4, the one
// that tells what a script's sources lack (avswarnings), for the encoder and the front-end alike,
// so that a library of an earlier version is refused here rather than called through a method it
// does not have. memory >= 0 sets the server's memory limit and receives the value in force. 0;
// 1 the library cannot be loaded; 2 no environment (the library refuses the version, say).
int avsinit(int& memory, int version = 4);
// Why the last avsinit gave 2, where the library tells: a server of an earlier interface, which
// refuses the version asked for and accepts an earlier one ("the library's interface version 3 is
// older than the 4 needed"); why it gave 1 where no file could be opened for the limit of open
// files ("cannot load "<path>": Too many open files (loading it needs one open file beside the 4
// the program holds open, over the limit of open files, 4)"). Empty otherwise: after an init that
// gave another status, and for a library without the export or one that accepts no version at all.
std::string avsrefusal();
// Imports a script. 0; 1 not loaded; 3 the script failed (the server's message, cut to `capacity`
// characters, in `message`); 4 the script yields no video.
int avsimport(const std::string& script, srcvideo& video, std::string& message,
              std::size_t capacity = 512);
// Copies frame n's planes: Y at lumapitch, U and V at chromapitch, into destinations of `lines`
// luma lines (lines / 2 chroma lines). Rows are cut to the pitch and to the lines, so a larger
// frame never writes outside the destination; lines below a smaller frame are left as they are.
// 0; 5 copied, but a project source in the script gave a damaged frame for it (the decoder's
// picture: avserror says why); 6 not loaded or the fetch failed (the held frame and the
// destinations are then unchanged).
int avsgetframe(int frame, int lumapitch, int chromapitch, uint8_t* y, uint8_t* u, uint8_t* v,
                int lines);
// Copies up to `bytes` bytes of packed frame n, row after row without the frame's pitch padding,
// into `dest`; bytes beyond the frame's own rows are left as they are. 0; 5 and 6 as avsgetframe.
int avsgetpacked(int frame, int bytes, uint8_t* dest);
// Why the last avsgetframe or avsgetpacked did not give 0: for 5 the project source's reason, for
// 6 the frame server's message when it gave one; empty otherwise.
std::string avserror();
// What the imported script's sources lack that does not keep them from being served, one text
// each in the order the script opened them, when the server tells (ours does): a project source
// whose streams hold fewer pictures than its data lines list, named as the script names it
// ("MPEG2Source: \"cut.d2v\": the project lists 120 pictures, its streams hold only 58"). Empty
// otherwise, after an environment created for an interface before 4, after an import that did not
// give 0, and when no script is imported.
std::vector<std::string> avswarnings();
// Releases the frame, clip, script value and environment and unloads the library. 0; 7 the
// library cannot be unloaded.
int avsfree();

// MPEG-2 project decoder.
// How mpggetframe lays out the chroma of a 4:2:2 project (a 4:2:0 project is always copied as is).
enum mpgout : int {
  mpgout420 = 0,   // 4:2:0 planes, each pair of chroma lines averaged
  mpgout420i = 1,  // 4:2:0 planes from lines of the same field (interlaced pictures)
  mpgout422 = 2,   // the project's own 4:2:2 planes
};

// Loads the decoder library: a name relative to the library folder, or an absolute path.
// 0; 128 the library cannot be loaded (where that is for want of open files, mpgerror says so).
int mpgload(const std::string& library);
// Opens a project. 0; 128 no library; 130 an export is missing (looked up again on the next
// call); 131 the project cannot be opened; 132 width, height, frame count or a rate term is 0
// (the project is then closed again).
int mpgopen(const std::string& project, srcvideo& video);
// Why the last mpgopen gave 131, or the last mpggetframe since did not give 0, when the library
// tells (ours does); why the last mpgload gave 128 where no file could be opened for the limit of
// open files ("cannot load "<path>": Too many open files (loading it needs one open file beside
// the 4 the program holds open, over the limit of open files, 4)"); empty otherwise.
std::string mpgerror();
// What the open project lacks that does not keep it from being served, when the library tells
// (ours does): its streams hold fewer pictures than its data lines list ("the project lists 120
// pictures, its streams hold only 58"). Empty otherwise, and when no project is open.
std::string mpgwarning();
// What mpggetframe reports: the frame's sound picture copied; a picture copied that is not the
// frame's sound picture (the decoder's own decode of a damaged frame, or the nearest picture it
// gave; mpgerror says why); nothing copied (the destinations are unchanged; mpgerror says why).
enum mpgstatus : int {
  mpgsound = 0,
  mpgdamaged = 5,
  mpgnothing = 6,
};

// Copies frame n: width x height luma bytes into y and the chroma planes into u and v (a quarter
// of the luma bytes each for 4:2:0 planes, half for 4:2:2 planes; see mpgout). Nothing when no
// project is open. 0 when the frame's sound picture was copied; 5 when a picture was copied that
// is not (the frame is damaged: the decoder's own decode of it, or the picture that stands in for
// it; mpgerror says why); 6 when nothing was copied (no project open, or the decoder had nothing to
// give: mpgerror says why, the destinations are unchanged).
int mpggetframe(int frame, uint8_t* y, uint8_t* u, uint8_t* v, mpgout out = mpgout420);
// Closes the open project, if any.
void mpgclose();
// Closes the open project, if any, and unloads the decoder library. 0; 129 the library cannot be
// unloaded.
int mpgfree();

}  // namespace ostrel
