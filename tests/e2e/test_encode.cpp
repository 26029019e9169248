// Whole encodes through the program of small clips (352x288 and one 720x480): quick enough to
// run again under the sanitizers.
#include "tests/e2e/encodeclip.h"

namespace ostrel {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Clips, Encode,
    ::testing::Values(
        // First run: 49.3 dB.
        encodecase{"pal_gop12_b2", "testsrc2=size=352x288:rate=25", 352, 288, 40, 12, 2, "", scan::found, false,
                   40.0},
        // Open GOPs of three pictures with two B pictures: every later GOP's head B pictures
        // predict from the previous GOP's last anchor, which the I picture's slot would overwrite.
        // First run: 47.7 dB.
        encodecase{"early_b", "testsrc2=size=352x288:rate=25,scroll=h=0.01:v=0.005", 352, 288, 31, 3, 2, "",
                   scan::found, false, 40.0},
        // First run: 51.0 dB.
        encodecase{"ntsc_gop15_b3", "testsrc2=size=720x480:rate=30000/1001", 720, 480, 33, 15, 3, "-b3",
                   scan::found, false, 40.0},
        // First run: 44.8 dB.
        encodecase{"ip_only", "mandelbrot=size=352x288:rate=25", 352, 288, 23, 5, 0, "", scan::found, false,
                   35.0}),
    [](const ::testing::TestParamInfo<encodecase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
