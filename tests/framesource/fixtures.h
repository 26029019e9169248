// Test fixtures made at test time: a temporary folder, pictures that carry their own frame number,
// raw and Y4M files, MPEG-2 streams made by the ffmpeg program, and ".d2v" projects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::test {

// A folder under the system's temporary folder, removed with everything in it at destruction.
class tempdir {
 public:
  tempdir();
  ~tempdir();
  tempdir(const tempdir&) = delete;
  tempdir& operator=(const tempdir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Planar YUV picture, lines without gaps. chroma: 420 or 422.
struct picture {
  int width = 0, height = 0, chroma = 420;
  std::vector<uint8_t> y, u, v;
  bool concealed = false;  // decodeall: the decoder concealed errors in it (flagged so)
  int cw() const { return width / 2; }
  int ch() const { return chroma == 422 ? height : height / 2; }
};

// Frame n of a numbered sequence: the number's 12 bits as a 4 x 3 grid of dark and bright luma
// blocks, fine detail elsewhere and chroma that changes from line to line and frame to frame.
picture numbered(int n, int width, int height, int chroma);
// Reads the number back from a decoded luma plane (a lossy copy will do).
int numberof(const uint8_t* y, int pitch, int width, int height);

// Writes frames 0..count-1 as a Y4M file (exact: the script server reads it losslessly). When
// `tagged`, each frame header carries a parameter of its own length ("FRAME Xn=<n>").
void writey4m(const std::string& path, int count, int width, int height, int chroma, int fpsnum,
              int fpsden, bool tagged = false);
// Runs a program (no shell); returns its exit code.
int run(const std::vector<std::string>& argv);
// The ffmpeg program, or an empty string when it is not installed.
std::string ffmpegpath();
// One MPEG-2 stream to make: ffmpeg's muxer ("mpeg2video", "vob", "mpegts") and the chroma.
struct streamspec {
  std::string path;
  std::string format;
  int chroma = 420;
};
// Encodes frames 0..count-1 with open GOPs of 12 and two B pictures into each stream, in one run
// of ffmpeg. True when ffmpeg succeeded.
bool makempeg2(const std::vector<streamspec>& streams, int count, int width, int height);
// Writes a version-16 project listing `files`, with the given Frame_Rate and Clipping lines and
// data lines of 12 flag words (one per coded picture) listing `pictures` pictures: with -1, the
// coded pictures of the files joined, as libavformat's parser counts them.
void writed2v(const std::string& path, const std::vector<std::string>& files, int version = 16,
              const std::string& rate = "25000 (25/1)", const std::string& clipping = "0,0,0,0",
              int pictures = -1);
// The coded pictures (frames) of the files joined, as libavformat's parser counts them.
int codedpictures(const std::vector<std::string>& files);

// Writes an MPEG-2 elementary stream of frames 0..count-1 (numbered pictures, 4:2:0) that codes
// every frame as two field pictures, top field first: closed GOPs of `gop` frames, each after a
// sequence header, with `bframes` B frames between two anchors. The second field of an I frame is
// a P field predicted from the first, or with `ifields` an I field. Every block carries only its
// mean; in P and B fields the
// bottom row of macroblocks is predicted (moved by a sample) from the anchor frame before, so that
// a field lost from an anchor shows in the frames predicted from it. The height must be a multiple
// of 32.
// False when the file cannot be written.
bool writefieldstream(const std::string& path, int count, int width, int height, int gop, int bframes,
                      bool ifields = false);

// Every frame of a video file decoded in order with libavcodec (the reference decoder).
std::vector<picture> decodeall(const std::string& path);

// Whether a decoded picture is libavcodec's grey stand-in for an anchor a stream does not hold
// (every sample 128), which this version gives as a frame of its own ahead of the pictures of a
// stream that begins with P pictures. The test pictures never are.
bool greystandin(const picture& p);

// The first boundary between two transport stream packets, from the given byte on, that lies
// inside a PES packet of the video (PID 0x100, as ffmpeg writes it): the packet after it has its
// payload_unit_start_indicator clear. 0 when there is none.
std::size_t tsinsidepes(const std::vector<char>& d, std::size_t near);

// An elementary stream with a user-data block after its third GOP header whose bytes put 0x47
// `spacing` bytes apart 20 times, each followed by the same bytes (identical slices of a flat
// picture, a tiled still, a block of user data look so): a packet header of PID 0x100 with a
// payload and the same continuity counter every time, or with `adaptation`, one that says the
// packet holds an adaptation field alone (no counter counts). Where the first 0x47 lies, in `at`.
std::vector<char> syncgrid(const std::vector<char>& es, std::size_t spacing, std::size_t& at, bool adaptation = false);

}  // namespace ostrel::test
