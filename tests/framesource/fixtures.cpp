/*
 * Builds the media that the frame source's tests read, and reads it back. numbered() draws a
 * picture whose luma carries an integer as twelve bright or dark blocks, and numberof() recovers
 * that integer from any decoded luma plane. Those pictures reach files by three routes: writey4m()
 * writes them raw, makempeg2() has ffmpeg encode that raw file through run(), and
 * writefieldstream() codes field pictures itself with the bit writer below. writed2v() writes a
 * project file over such streams, using codedpictures() when no picture count is given.
 * decodeall() decodes a file back into pictures through libav for comparison.
 */
#include "tests/framesource/fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The spawned ffmpeg inherits this environment.
extern char** environ;

namespace ostrel::test {

tempdir::tempdir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is handed over and
  // then kept as the path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-fs-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

tempdir::~tempdir() {
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

picture numbered(int n, int width, int height, int chroma) {
  picture p;
  p.width = width;
  p.height = height;
  p.chroma = chroma;
  p.y.resize(static_cast<std::size_t>(width) * height);
  // The luma is a 4x3 grid of blocks, and block (row, column) shows bit row*4+column of n. With
  // 64x48 and n=5, bw=bh=16 and sample (x=40, yy=5) is in bit 2, which is set, so it gets
  // 190+((45)&3)*2=192.
  const int bw = width / 4, bh = height / 3;
  for (int yy = 0; yy < height; ++yy)
    for (int x = 0; x < width; ++x) {
      const int bit = (yy / bh) * 4 + x / bw;
      // Rows past the third band of a height not divisible by 3 give bit 12 or more, and are drawn
      // as off.
      const bool on = bit < 12 && ((n >> bit) & 1);
      // Small texture inside each block keeps rows apart without blurring the bit.
      const int texture = ((x + yy) & 3) * 2;
      p.y[static_cast<std::size_t>(yy) * width + x] = static_cast<uint8_t>((on ? 190 : 50) + texture);
    }
  p.u.resize(static_cast<std::size_t>(p.cw()) * p.ch());
  p.v.resize(p.u.size());
  for (int yy = 0; yy < p.ch(); ++yy)
    for (int x = 0; x < p.cw(); ++x) {
      const std::size_t i = static_cast<std::size_t>(yy) * p.cw() + x;
      // U follows row and n, V follows column, row and n, so chroma also differs from frame to
      // frame; U stays in 64..191 and V in 65..192.
      p.u[i] = static_cast<uint8_t>(64 + (yy * 3 + n) % 128);
      p.v[i] = static_cast<uint8_t>(192 - (x * 2 + yy + n) % 128);
    }
  return p;
}

int numberof(const uint8_t* y, int pitch, int width, int height) {
  // Only the middle half of each block is sampled in both directions, so blurred or shifted edges
  // don't move the result. With bh=16, rows by+4 to by+11 are read.
  const int bw = width / 4, bh = height / 3;
  int n = 0;
  for (int bit = 0; bit < 12; ++bit) {
    const int bx = (bit % 4) * bw, by = (bit / 4) * bh;
    long sum = 0;
    int count = 0;
    for (int yy = by + bh / 4; yy < by + bh * 3 / 4; ++yy)
      for (int x = bx + bw / 4; x < bx + bw * 3 / 4; ++x, ++count) sum += y[static_cast<std::ptrdiff_t>(yy) * pitch + x];
    // Comparing the sum with 120 per sample avoids a division. The threshold lies between the off
    // levels (50..56) and the on levels (190..196).
    if (sum > 120L * count) n |= 1 << bit;
  }
  return n;
}

void writey4m(const std::string& path, int count, int width, int height, int chroma, int fpsnum,
              int fpsden, bool tagged) {
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W" << width << " H" << height << " F" << fpsnum << ":" << fpsden
      << " Ip A1:1 C" << (chroma == 422 ? "422" : "420jpeg") << "\n";
  for (int n = 0; n < count; ++n) {
    const picture p = numbered(n, width, height, chroma);
    out << "FRAME";
    // When tagged, each frame header carries an Xn=<index> parameter.
    if (tagged) out << " Xn=" << n;
    out << "\n";
    out.write(reinterpret_cast<const char*>(p.y.data()), static_cast<std::streamsize>(p.y.size()));
    out.write(reinterpret_cast<const char*>(p.u.data()), static_cast<std::streamsize>(p.u.size()));
    out.write(reinterpret_cast<const char*>(p.v.data()), static_cast<std::streamsize>(p.v.size()));
  }
  // The stream state is checked once after all writes, so any failed write throws here.
  if (!out) throw std::runtime_error("cannot write " + path);
}

int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // posix_spawn takes char* const*, hence the cast. The strings in argv outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All three standard descriptors go to /dev/null, so the child reads end of file and its output
  // is discarded.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] must be a full path such as those ffmpegpath()
  // returns.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // -1 covers a spawn failure, a failed wait and a child ended by a signal; otherwise it is the
  // child's exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ffmpegpath() {
  for (const char* p : {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"})
    if (access(p, X_OK) == 0) return p;
  // An empty result means no ffmpeg was found, and makempeg2() then returns false.
  return {};
}

bool makempeg2(const std::vector<streamspec>& streams, int count, int width, int height) {
  const std::string ffmpeg = ffmpegpath();
  if (ffmpeg.empty() || streams.empty()) return false;
  const std::string y4m = streams.front().path + ".y4m";
  // The source is always 4:2:2 at 25 fps, so 4:2:0 outputs are downsampled by ffmpeg. The
  // temporary file sits beside the first stream's path.
  writey4m(y4m, count, width, height, 422, 25, 1);
  std::vector<std::string> args = {ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-i", y4m};
  // One encoder thread: the encoder's slices and decisions follow its thread count, and the
  // streams must be the same on every machine, since tests hold checksums of their frames.
  for (const streamspec& s : streams)
    args.insert(args.end(), {"-c:v", "mpeg2video", "-pix_fmt", s.chroma == 422 ? "yuv422p" : "yuv420p",
                             "-g", "12", "-bf", "2", "-sc_threshold", "1000000000", "-q:v", "3", "-threads", "1",
                             "-f", s.format, s.path});
  const int rc = run(args);
  // The raw file is removed whether or not ffmpeg succeeded.
  std::remove(y4m.c_str());
  return rc == 0;
}

int codedpictures(const std::vector<std::string>& files) {
  // The files joined into one, which the demuxer reads as one stream.
  const std::string joined = files.front() + ".joined-count";
  {
    // The inner scope closes the joined file, flushing it before libav opens it. files must not be
    // empty, since front() names the joined file.
    std::ofstream out(joined, std::ios::binary | std::ios::trunc);
    // Only regular files: a test's pipe or folder among them is no stream to count.
    for (const std::string& f : files)
      if (std::filesystem::is_regular_file(f)) out << std::ifstream(f, std::ios::binary).rdbuf();
  }
  int count = 0;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, joined.c_str(), nullptr, nullptr) == 0) {
    avformat_find_stream_info(fmt, nullptr);
    // When there is no video stream, s is negative and the loop never reads, so the count stays 0;
    // an unopenable file also gives 0.
    const int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    while (s >= 0 && av_read_frame(fmt, pkt) >= 0) {
      // Only packets of the chosen video stream are counted.
      if (pkt->stream_index == s) ++count;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }
  std::remove(joined.c_str());
  return count;
}

namespace {

// MSB-first bit writer for the field-picture stream.
class bitwriter {
 public:
  // Writes the low `bits` bits of value, most significant first, and pushes a byte each time 8
  // bits collect; put(5,3) adds 1,0,1.
  void put(uint32_t value, int bits) {
    for (int k = bits - 1; k >= 0; --k) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> k) & 1));
      if (++used_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
      }
    }
  }
  // Pads with zero bits up to the next byte boundary.
  void align() {
    while (used_ != 0) put(0, 1);
  }
  void startcode(uint8_t code) {
    align();
    // Each start code is byte-aligned: 00 00 01, then its code.
    put(0x000001, 24);
    put(code, 8);
  }
  // Holds only completed bytes; the stream's final start code always leaves the writer aligned.
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
  uint8_t acc_ = 0;
  int used_ = 0;
};

// dct_dc_size VLCs of luminance and chrominance (sizes 0 to 8): code and length.
constexpr uint16_t lumadc[9][2] = {{4, 3}, {0, 2}, {1, 2}, {5, 3}, {6, 3}, {14, 4}, {30, 5}, {62, 6}, {126, 7}};
constexpr uint16_t chromadc[9][2] = {{0, 2}, {1, 2}, {2, 2}, {6, 3}, {14, 4}, {30, 5}, {62, 6}, {126, 7}, {254, 8}};

// An intra block that carries only its mean `dc`, predicted from `pred`.
void dcblock(bitwriter& w, int dc, int& pred, bool luma) {
  // The predictor becomes this block's value, so the next block of the same component is coded
  // against it.
  const int diff = dc - pred;
  pred = dc;
  int size = 0;
  // size is the bit length of |diff|. Means lie in 0..255, so |diff| is at most 255 and size at
  // most 8, the last row of the tables.
  for (int a = diff < 0 ? -diff : diff; a; a >>= 1) ++size;
  const uint16_t* vlc = luma ? lumadc[size] : chromadc[size];
  w.put(vlc[0], vlc[1]);
  // Negative differences are sent as diff+2^size-1. For diff=-5, size is 3 and the bits are 2
  // (010).
  if (size) w.put(static_cast<uint32_t>(diff >= 0 ? diff : diff + (1 << size) - 1), size);
  // Only the DC is coded, so each block ends right after it.
  w.put(2, 2);  // end of block
}

// The mean of an 8x8 block of one field of a plane (`pitch` samples a frame line).
int fieldmean(const std::vector<uint8_t>& plane, int pitch, int field, int x0, int y0) {
  int sum = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) sum += plane[static_cast<std::size_t>((2 * (y0 + y) + field) * pitch + x0 + x)];
  // Adding 32 rounds the mean of 64 samples to nearest.
  return (sum + 32) / 64;
}

}  // namespace

bool writefieldstream(const std::string& path, int count, int width, int height, int gop, int bframes,
                      bool ifields) {
  // A field macroblock row covers 32 frame lines, hence the divisibility by 32. On bad arguments
  // nothing is written.
  if (count < 1 || gop < 1 || bframes < 0 || width % 16 || height % 32) return false;
  bitwriter w;
  const int mbw = width / 16, mbh = height / 32;  // macroblocks of a field
  for (int first = 0; first < count; first += gop) {
    const int frames = std::min(gop, count - first);
    // Each GOP repeats the sequence header and extension.
    w.startcode(0xB3);  // sequence header: 4:3, 25 frames a second
    w.put(static_cast<uint32_t>(width), 12);
    w.put(static_cast<uint32_t>(height), 12);
    w.put(2, 4);
    w.put(3, 4);
    w.put(5000, 18);
    w.put(1, 1);
    w.put(112, 10);
    w.put(0, 3);
    w.startcode(0xB5);  // sequence extension: main profile at main level, interlaced, 4:2:0
    w.put(1, 4);
    w.put(0x48, 8);
    w.put(0, 1);
    w.put(1, 2);
    w.put(0, 16);
    w.put(1, 1);
    w.put(0, 16);
    w.startcode(0xB8);  // closed GOP: its time code, closed_gop set, broken_link clear
    // The time code assumes 25 fps: first=60 gives 0 minutes, 2 seconds, picture 10.
    const int seconds = first / 25, pictures = first % 25;
    w.put(0, 6);
    w.put(static_cast<uint32_t>(seconds / 60), 6);
    w.put(1, 1);
    w.put(static_cast<uint32_t>(seconds % 60), 6);
    w.put(static_cast<uint32_t>(pictures), 6);
    w.put(0x40, 7);
    // Decoding order: each anchor, then the B frames shown before it.
    std::vector<int> anchors;
    for (int a = 0; a < frames; a += bframes + 1) anchors.push_back(a);
    // The last frame is always made an anchor, so trailing B frames have a later anchor.
    if (anchors.back() != frames - 1) anchors.push_back(frames - 1);
    std::vector<int> order;
    for (std::size_t k = 0; k < anchors.size(); ++k) {
      // Each anchor is followed by the B frames shown before it. With frames=5 and bframes=2,
      // anchors are 0, 3, 4 and the order is 0, 3, 1, 2, 4.
      order.push_back(anchors[k]);
      if (k > 0)
        for (int b = anchors[k - 1] + 1; b < anchors[k]; ++b) order.push_back(b);
    }
    for (const int t : order) {
      const bool anchor = std::find(anchors.begin(), anchors.end(), t) != anchors.end();
      const picture pic = numbered(first + t, width, height, 420);
      for (int field = 0; field < 2; ++field) {
        // 1 I, 2 P, 3 B; the second field of an I frame is a P field unless `ifields`.
        const int type = !anchor ? 3 : t == 0 && (field == 0 || ifields) ? 1 : 2;
        w.startcode(0x00);
        // temporal_reference counts from the GOP's first frame.
        w.put(static_cast<uint32_t>(t), 10);
        w.put(static_cast<uint32_t>(type), 3);
        w.put(0xFFFF, 16);
        if (type >= 2) w.put(7, 4);  // full_pel_forward_vector 0, forward_f_code 7
        if (type == 3) w.put(7, 4);
        w.put(0, 1);
        w.startcode(0xB5);  // picture coding extension
        w.put(8, 4);
        w.put(type == 1 ? 0xF : 1, 4);
        w.put(type == 1 ? 0xF : 1, 4);
        w.put(type == 3 ? 1 : 0xF, 4);
        w.put(type == 3 ? 1 : 0xF, 4);
        w.put(0, 2);                                    // intra_dc_precision: 8 bits
        w.put(static_cast<uint32_t>(field + 1), 2);     // picture_structure: top or bottom field
        w.put(0, 10);
        for (int row = 0; row < mbh; ++row) {
          // One slice per macroblock row; its start code gives the row number plus one.
          w.startcode(static_cast<uint8_t>(row + 1));
          w.put(8, 5);  // quantiser_scale_code
          w.put(0, 1);
          // DC predictors start each slice at 128, which is the reset value for 8-bit
          // intra_dc_precision.
          int dcy = 128, dcu = 128, dcv = 128;
          for (int col = 0; col < mbw; ++col) {
            w.put(1, 1);  // macroblock_address_increment 1
            // Only the last macroblock row of P and B fields is predicted; all other macroblocks
            // are intra, even in P and B fields.
            if (row == mbh - 1 && type != 1) {
              // Predicted and not coded, from the field of the same parity of the anchor before
              // (the first field of its own frame for an I frame's second field), one sample to
              // the left of the macroblock's place but in the first column.
              w.put(type == 2 ? 1 : 2, type == 2 ? 3 : 4);  // P: MC not coded; B: forward, not coded
              w.put(1, 2);                                  // field_motion_type: field
              w.put(t == 0 && anchor ? 0 : static_cast<uint32_t>(field), 1);
              if (col == 1)
                w.put(3, 4);  // horizontal motion code -2 (half samples) on the vector before
              else
                w.put(1, 1);  // horizontal motion code 0
              w.put(1, 1);    // vertical motion code 0
              // A non-intra macroblock resets the DC predictors to 128, as a decoder does.
              dcy = dcu = dcv = 128;
              continue;
            }
            if (type == 1)
              w.put(1, 1);
            else
              w.put(3, 5);  // intra macroblock of a P or B field
            // The four luma blocks go in raster order inside the 16x16 field macroblock: b&1 picks
            // the column and b>>1 the row.
            for (int b = 0; b < 4; ++b)
              dcblock(w, fieldmean(pic.y, width, field, col * 16 + (b & 1) * 8, row * 16 + (b >> 1) * 8), dcy, true);
            dcblock(w, fieldmean(pic.u, pic.cw(), field, col * 8, row * 8), dcu, false);
            dcblock(w, fieldmean(pic.v, pic.cw(), field, col * 8, row * 8), dcv, false);
          }
        }
      }
    }
  }
  // Sequence end code. The whole buffer is then written at once, and a failed write returns false.
  w.startcode(0xB7);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.bytes().size()));
  return static_cast<bool>(out);
}

void writed2v(const std::string& path, const std::vector<std::string>& files, int version,
              const std::string& rate, const std::string& clipping, int pictures) {
  // A negative count asks for the pictures to be counted from the files themselves.
  if (pictures < 0) pictures = codedpictures(files);
  std::ofstream out(path, std::ios::binary);
  char head[32];
  std::snprintf(head, sizeof head, "DGIndexProjectFile%02d", version);
  out << head << "\r\n" << files.size() << "\r\n";
  for (const std::string& f : files) out << f << "\r\n";
  out << "\r\nStream_Type=0\r\nMPEG_Type=2\r\niDCT_Algorithm=6 (1:MMX 2:SSEMMX 3:SSE2MMX 4:FPU 5:REF 6:Skal 7:Simple)\r\n"
      << "YUVRGB_Scale=1 (0:TVScale 1:PCScale)\r\nLuminance_Filter=0,0 (Gamma, Offset)\r\n"
      << "Clipping=" << clipping << " (ClipLeft, ClipRight, ClipTop, ClipBottom)\r\n"
      << "Aspect_Ratio=4:3\r\nPicture_Size=128x96\r\nField_Operation=0 (0:None 1:ForcedFILM 2:RawFrames)\r\n"
      << "Frame_Rate=" << rate << "\r\nLocation=0,0,0,0\r\n\r\n";
  // One data line per 12 pictures, each picture's flag word; "ff" after the last.
  for (int k = 0; k < pictures || k == 0; k += 12) {
    // `|| k == 0` writes one data line even for zero pictures; that line then holds only " ff".
    out << "900 5 0 " << k * 2048 << " 0 0 0";
    for (int j = k; j < std::min(k + 12, pictures); ++j) out << (j == 0 ? " d2" : " b2");
    // For 25 pictures the lines start at 0, 12 and 24 and hold 12, 12 and 1 flags, and " ff"
    // follows the last one. For 12 pictures the first line already ends with " ff".
    out << (k + 12 >= pictures ? " ff\r\n" : "\r\n");
  }
  out << "\r\nFINISHED 100.00% VIDEO\r\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::size_t tsinsidepes(const std::vector<char>& d, std::size_t near) {
  // The scan starts at the 188-byte packet boundary at or before `near`; near=500 starts at 376.
  for (std::size_t at = near / 188 * 188; at + 188 <= d.size(); at += 188) {
    const uint8_t b1 = static_cast<uint8_t>(d[at + 1]);
    const int pid = ((b1 & 0x1F) << 8) | static_cast<uint8_t>(d[at + 2]);
    // Looks for a packet with sync byte 0x47, PID 0x100 and payload_unit_start clear, that is, one
    // continuing a PES. 0 is returned when none is found.
    if (d[at] == 0x47 && pid == 0x100 && !(b1 & 0x40)) return at;
  }
  return 0;
}

std::vector<char> syncgrid(const std::vector<char>& es, std::size_t spacing, std::size_t& at, bool adaptation) {
  // The third GOP header.
  std::size_t gop = 0;
  // Counts start codes of value 0xB8 and stops at the third.
  for (int seen = 0; gop + 3 < es.size(); ++gop)
    if (es[gop] == 0 && es[gop + 1] == 0 && es[gop + 2] == 1 && static_cast<uint8_t>(es[gop + 3]) == 0xB8 && ++seen == 3) break;
  std::vector<char> block = {0, 0, 1, static_cast<char>(0xB2)};
  for (int k = 0; k < 20; ++k) {
    std::vector<char> slice(spacing, 0x55);
    slice[0] = 0x47;
    slice[1] = 0x01;
    slice[2] = 0x00;
    // Each chunk starts with a transport-style header: sync byte 0x47, PID 0x100,
    // payload_unit_start clear. With adaptation, control 2 is set and the adaptation length is
    // 183. spacing must be at least 5 with adaptation and at least 4 without.
    slice[3] = adaptation ? 0x27 : 0x17;
    if (adaptation) slice[4] = static_cast<char>(183);
    block.insert(block.end(), slice.begin(), slice.end());
  }
  // `at` points to the first inserted sync byte. That byte follows the 8 bytes of the GOP header
  // and the 4 bytes of the 0xB2 start code.
  at = gop + 8 + 4;
  std::vector<char> out(es.begin(), es.begin() + static_cast<std::ptrdiff_t>(gop + 8));
  out.insert(out.end(), block.begin(), block.end());
  // The rest of the elementary stream follows the block unchanged.
  out.insert(out.end(), es.begin() + static_cast<std::ptrdiff_t>(gop + 8), es.end());
  return out;
}

std::vector<picture> decodeall(const std::string& path) {
  std::vector<picture> out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(fmt, nullptr);
  const int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // Both an unopenable file and one with no video stream give an empty result.
  if (s < 0) {
    // No video found (a file the demuxer cannot place): nothing decoded.
    avformat_close_input(&fmt);
    return out;
  }
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[s]->codecpar->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, fmt->streams[s]->codecpar);
  // Decoding runs on a single thread.
  dec->thread_count = 1;
  avcodec_open2(dec, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  auto take = [&]() {
    // Drains every frame the decoder has ready after each packet.
    while (avcodec_receive_frame(dec, f) == 0) {
      picture p;
      p.width = f->width;
      p.height = f->height;
      // Any format other than YUV422P is taken as 4:2:0, and its chroma planes are sized by the
      // picture's cw() and ch().
      p.chroma = f->format == AV_PIX_FMT_YUV422P ? 422 : 420;
      // A picture counts as concealed when the decoder reports decode errors or marks the frame
      // corrupt.
      p.concealed = f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) != 0;
      auto plane = [&](int k, int w, int h, std::vector<uint8_t>& dst) {
        dst.resize(static_cast<std::size_t>(w) * h);
        for (int r = 0; r < h; ++r)
          std::copy_n(f->data[k] + static_cast<std::ptrdiff_t>(r) * f->linesize[k], w, dst.begin() + static_cast<std::ptrdiff_t>(r) * w);
      };
      plane(0, p.width, p.height, p.y);
      plane(1, p.cw(), p.ch(), p.u);
      plane(2, p.cw(), p.ch(), p.v);
      out.push_back(std::move(p));
      av_frame_unref(f);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    // Packets of other streams are dropped.
    if (pkt->stream_index == s) {
      avcodec_send_packet(dec, pkt);
      take();
    }
    av_packet_unref(pkt);
  }
  // A null packet flushes the decoder, so frames still held for reordering are output too.
  avcodec_send_packet(dec, nullptr);
  take();
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return out;
}

bool greystandin(const picture& p) {
  auto grey = [](const std::vector<uint8_t>& plane) {
    // Empty planes count as grey, since all_of holds on an empty range.
    return std::all_of(plane.begin(), plane.end(), [](uint8_t v) { return v == 128; });
  };
  return grey(p.y) && grey(p.u) && grey(p.v);
}

}  // namespace ostrel::test
