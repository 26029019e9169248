// The fetch path alone: frames from the frame source into the planes of an eight-slot ring, as the
// pass readers take them, beside libavcodec decoding the same file to nothing (one thread, frames
// dropped as they come). Sources: a script over a Y4M file, a script over a lossless FFV1 file, a
// ".d2v" project of an MPEG-2 stream through the project decoder library, and the same project
// through a script's MPEG2Source. Each at 720x576 and 720x480; the clips are made with the ffmpeg
// program at start. Compare items_per_second (frames per second) of a fetch with the decode of
// its file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "tests/framesource/fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ostrel {
namespace {

constexpr int frames = 100;
constexpr int ringslots = 8;

struct picsize {
  int w, h;
  const char* rate;
};
constexpr picsize sizes[2] = {{720, 576, "25"}, {720, 480, "30000/1001"}};

// The clips of one size, made once.
struct clips {
  std::string y4m, ffv1, m2v, d2v;
  bool ok = false;
};

test::tempdir& folder() {
  static test::tempdir dir;
  return dir;
}

const clips& clipsof(int s) {
  static clips made[2];
  clips& c = made[s];
  if (c.ok || !c.y4m.empty()) return c;
  const picsize& p = sizes[s];
  const std::string base = folder().file(std::to_string(p.h));
  c.y4m = base + ".y4m";
  c.ffv1 = base + ".mkv";
  c.m2v = base + ".m2v";
  c.d2v = base + ".d2v";
  const std::string ffmpeg = test::ffmpegpath();
  if (ffmpeg.empty()) return c;
  // A moving test picture with light grain: detail everywhere, as in real video.
  const std::string src = "testsrc2=size=" + std::to_string(p.w) + "x" + std::to_string(p.h) +
                          ":rate=" + p.rate + ",noise=alls=6:allf=t,format=yuv420p";
  c.ok = test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", src,
                    "-frames:v", std::to_string(frames), "-f", "yuv4mpegpipe", c.y4m}) == 0 &&
         test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-i", c.y4m, "-c:v", "ffv1",
                    c.ffv1}) == 0 &&
         test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-i", c.y4m, "-c:v",
                    "mpeg2video", "-q:v", "3", "-g", "15", "-bf", "2", "-f", "mpeg2video",
                    c.m2v}) == 0;
  test::writed2v(c.d2v, {c.m2v}, 16, p.h == 576 ? "25000 (25/1)" : "29970");
  return c;
}

// The input ring: luma at pitch = width, chroma at half of it, as the encoder's slots.
struct ring {
  explicit ring(int w, int h)
      : luma(static_cast<std::size_t>(w) * h), y(ringslots * luma), u(y.size() / 4), v(y.size() / 4) {}
  uint8_t* yat(int slot) { return y.data() + slot * luma; }
  uint8_t* uat(int slot) { return u.data() + slot * luma / 4; }
  uint8_t* vat(int slot) { return v.data() + slot * luma / 4; }
  std::size_t luma;
  std::vector<uint8_t> y, u, v;
};

enum class kind { y4m, ffv1, d2v, script_d2v };

const std::string& fileof(const clips& c, kind k) {
  return k == kind::y4m ? c.y4m : k == kind::ffv1 ? c.ffv1 : c.d2v;
}

// Frames through the frame source, in order, round and round the clip.
void fetch(benchmark::State& st, kind k) {
  const int s = static_cast<int>(st.range(0));
  const clips& c = clipsof(s);
  if (!c.ok) return st.SkipWithError("the ffmpeg program is needed to make the clips");
  const int w = sizes[s].w, h = sizes[s].h;
  framesrcdir(OSTREL_BIN_DIR);
  srcvideo v;
  if (k == kind::d2v) {
    if (mpgload("DGDecode.dll") != 0 || mpgopen(c.d2v, v) != 0) return st.SkipWithError("no project");
  } else {
    const std::string script = folder().file("fetch.avs");
    std::ofstream(script) << (k == kind::script_d2v ? "MPEG2Source(\"" : "FFVideoSource(\"")
                          << fileof(c, k) << "\")\n";
    int memory = -1;
    std::string message;
    if (avsinit(memory) != 0 || avsimport(script, v, message) != 0) return st.SkipWithError(message.c_str());
  }
  if (v.width != w || v.height != h || v.frames != frames) return st.SkipWithError("unexpected clip");
  ring r(w, h);
  int n = 0;
  for (auto _ : st) {
    const int slot = n % ringslots;
    if (k == kind::d2v)
      mpggetframe(n, r.yat(slot), r.uat(slot), r.vat(slot));
    else if (avsgetframe(n, w, w / 2, r.yat(slot), r.uat(slot), r.vat(slot), h) != 0)
      return st.SkipWithError("fetch failed");
    n = (n + 1) % frames;
  }
  benchmark::DoNotOptimize(r.y.data());
  st.SetItemsProcessed(st.iterations());
  mpgclose();
  mpgfree();
  avsfree();
}

// libavcodec decoding the same file to nothing, one thread, going back to the start at the end.
void decode(benchmark::State& st, kind k) {
  const int s = static_cast<int>(st.range(0));
  const clips& c = clipsof(s);
  if (!c.ok) return st.SkipWithError("the ffmpeg program is needed to make the clips");
  const std::string& path = k == kind::y4m ? c.y4m : k == kind::ffv1 ? c.ffv1 : c.m2v;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return st.SkipWithError("open");
  avformat_find_stream_info(fmt, nullptr);
  const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar);
  dec->thread_count = 1;
  avcodec_open2(dec, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  bool draining = false;
  for (auto _ : st) {
    // One frame out of the decoder per iteration.
    for (;;) {
      const int rc = avcodec_receive_frame(dec, f);
      if (rc == 0) {
        av_frame_unref(f);
        break;
      }
      if (rc == AVERROR_EOF) {
        avformat_seek_file(fmt, stream, INT64_MIN, INT64_MIN, INT64_MIN, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(dec);
        draining = false;
        continue;
      }
      if (draining) continue;
      if (av_read_frame(fmt, pkt) < 0) {
        avcodec_send_packet(dec, nullptr);
        draining = true;
        continue;
      }
      if (pkt->stream_index == stream) avcodec_send_packet(dec, pkt);
      av_packet_unref(pkt);
    }
  }
  st.SetItemsProcessed(st.iterations());
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
}

void sizeargs(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1)->ArgName("h576_h480")->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(fetch, script_y4m, kind::y4m)->Apply(sizeargs);
BENCHMARK_CAPTURE(decode, ffmpeg_y4m, kind::y4m)->Apply(sizeargs);
BENCHMARK_CAPTURE(fetch, script_ffv1, kind::ffv1)->Apply(sizeargs);
BENCHMARK_CAPTURE(decode, ffmpeg_ffv1, kind::ffv1)->Apply(sizeargs);
BENCHMARK_CAPTURE(fetch, project_d2v, kind::d2v)->Apply(sizeargs);
BENCHMARK_CAPTURE(fetch, script_d2v, kind::script_d2v)->Apply(sizeargs);
BENCHMARK_CAPTURE(decode, ffmpeg_m2v, kind::d2v)->Apply(sizeargs);

}  // namespace
}  // namespace ostrel
