// Whole encodes through the program of DVD-sized clips (720x576 at 25 Hz, 720x480 at 29.97 Hz)
// with cuts, fades, pans, still pictures, noise and interlaced content. They take long under the
// sanitizers, which the smaller clips and the in-process encodes cover; they run in the plain
// build.
#include "tests/e2e/encodeclip.h"

namespace ostrel {
namespace {

#define PAL "s=720x576:r=25"
#define NTSC "s=720x480:r=30000/1001"

INSTANTIATE_TEST_SUITE_P(
    WideClips, Encode,
    ::testing::Values(
        // Two hard cuts, after 11 and 19 frames: the reader ends GOPs there, so GOPs of odd
        // lengths start closed in the middle of the chosen length. First run: 46.7 dB.
        encodecase{"pal_cuts",
                   "testsrc2=" PAL ",trim=end_frame=11,format=yuv420p[a];"
                   "mandelbrot=" PAL ",trim=end_frame=8,format=yuv420p[b];"
                   "testsrc=" PAL ",scroll=v=0.003,trim=end_frame=21,format=yuv420p[c];"
                   "[a][b][c]concat=n=3[out0]",
                   720, 576, 40, 12, 2, "", scan::found, false, 43.0},
        // Fade in from black and out to black: every picture's brightness differs from its
        // references'. First run: 51.0 dB.
        encodecase{"pal_fades", "testsrc2=" PAL ",fade=t=in:s=0:n=12,fade=t=out:s=28:n=12", 720, 576, 40, 15, 2,
                   "", scan::found, false, 47.0},
        // A still picture panned by 2.5 pixels right and 1.2 down per frame, coded as progressive
        // frames, with one B picture between anchors. First run: 46.6 dB.
        encodecase{"pal_pan_progressive", "mandelbrot=" PAL ",loop=loop=-1:size=1,scroll=h=0.0035:v=0.0021",
                   720, 576, 40, 9, 1, "-progressive", scan::progressive, false, 43.0},
        // A textured still picture: after the first I picture almost nothing is left to code.
        // First run: 39.8 dB.
        encodecase{"pal_static", "testsrc2=" PAL ",noise=alls=20:allf=u:all_seed=5,loop=loop=-1:size=1", 720,
                   576, 50, 15, 3, "-b3", scan::found, false, 36.0},
        // Fresh noise in every frame over a moving picture. First run: 39.6 dB.
        encodecase{"pal_noise", "testsrc2=" PAL ",noise=alls=24:allf=t+u:all_seed=7", 720, 576, 30, 12, 2, "",
                   scan::found, false, 36.0},
        // Combed top-field-first frames that the encoder finds interlaced by itself.
        // First run: 47.0 dB.
        encodecase{"pal_interlaced_found",
                   "testsrc2=s=720x576:r=50,scroll=h=0.006,interlace=scan=tff:lowpass=0", 720, 576, 30, 12, 2, "",
                   scan::found, false, 43.0},
        // A dissolve between a moving and a still picture, then a hard cut, in closed GOPs.
        // First run: 46.3 dB.
        encodecase{"ntsc_dissolve_cut_closed",
                   "testsrc2=" NTSC ",trim=end_frame=18[a];"
                   "mandelbrot=" NTSC ",loop=loop=-1:size=1,trim=end_frame=20[b];"
                   "[a][b]xfade=transition=fade:duration=0.3:offset=0.3,format=yuv420p[ab];"
                   "testsrc=" NTSC ",scroll=h=0.004,trim=end_frame=14,format=yuv420p[c];"
                   "[ab][c]concat=n=2[out0]",
                   720, 480, 40, 15, 2, "", scan::found, true, 43.0},
        // A pan over a moving picture with I and P pictures only. First run: 49.8 dB.
        encodecase{"ntsc_pan_ip", "testsrc2=" NTSC ",scroll=h=-0.003:v=0.005", 720, 480, 30, 6, 0, "",
                   scan::found, false, 46.0},
        // A cellular automaton: small black and white cells appearing and vanishing everywhere.
        // First run: 36.5 dB.
        encodecase{"ntsc_life", "life=" NTSC ":seed=3:mold=8:life_color=white:death_color=black", 720, 480, 30,
                   15, 2, "", scan::found, false, 33.0},
        // Combed bottom-field-first frames, the encoder told that the source is interlaced with
        // the bottom field first; a cut after 25 fields puts the two scenes into one frame.
        // First run: 46.3 dB.
        encodecase{"ntsc_interlaced_bff_cut",
                   "testsrc2=s=720x480:r=60000/1001,scroll=h=0.005:v=0.004,trim=end_frame=25,format=yuv420p[a];"
                   "mandelbrot=s=720x480:r=60000/1001,loop=loop=-1:size=1,scroll=h=-0.003,trim=end_frame=40,"
                   "format=yuv420p[b];"
                   "[a][b]concat=n=2,interlace=scan=bff:lowpass=0[out0]",
                   720, 480, 30, 15, 2, "-interlaced -bff", scan::bff, false, 43.0},
        // Intra only: GOPs of one I picture each. First run: 50.1 dB.
        encodecase{"ntsc_intra_only", "testsrc2=" NTSC ",scroll=h=0.004", 720, 480, 12, 1, 0, "", scan::found,
                   false, 47.0}),
    [](const ::testing::TestParamInfo<encodecase>& info) { return std::string(info.param.name); });

#undef PAL
#undef NTSC

}  // namespace
}  // namespace ostrel
