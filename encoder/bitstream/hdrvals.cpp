#include "encoder/bitstream/hdrvals.h"

namespace ostrel {

int32_t profilelevel(int mpeglevel, int chromaformat, int dcprec) {
  if (chromaformat == 2) return mpeglevel == 1 ? 0x85 : 0x82;  // 4:2:2 profile at Main / High level
  const int32_t level = mpeglevel == 3 ? 4 : mpeglevel == 2 ? 6 : 8;  // High, High-1440, Main
  const int32_t profile = chromaformat == 1 && dcprec == 3 ? 1 : 4;   // High, Main
  return profile << 4 | level;
}

int32_t timecoderate(bool pulldown, double fps) {
  return pulldown ? 30 : int32_t(fps + 0.5);
}

int32_t levelmaxbitrate(int mpeglevel) {
  return mpeglevel == 3 ? 80000000 : mpeglevel == 2 ? 60000000 : 15000000;
}

int32_t declaredbitrate(const encparams& ep, const encflags& ef) {
  // The "no maximum" setting, and one-pass constant quality without a maximum given or with a
  // maximum of 0 (its pictures take what their quantiser gives), declare what the level allows
  // rather than a rate that the stream need not keep.
  const bool cqonly = ef.onepasscq && !ef.cqmaxmode && !ef.vbr1p && (!ef.hasmaxbitrate || ep.maxbitrate == 0);
  if (ep.maxbitrate == nomaxbitrate || cqonly) return levelmaxbitrate(ep.mpeglevel);
  return ep.maxbitrate;
}

void sethdrvals(hdrvals& hv, const encparams& ep, const encflags& ef) {
  const int chroma = ef.chroma422 ? 2 : ef.chroma444 ? 3 : 1;
  hv.horizontal_size_value = ep.width;
  hv.vertical_size_value = ep.dispheight;  // a 1080-line source is coded in 1088 lines
  hv.aspect_ratio_information = ep.aspectcode;
  hv.frame_rate_code = ef.pulldown ? 4 : ep.frameratecode;  // pulldown shows 23.976 as 29.97
  hv.bit_rate_value = int32_t((int64_t{declaredbitrate(ep, ef)} + 399) / 400);
  hv.vbv_buffer_size_value = ep.vbvbytes / 2048;  // bits / 16384
  hv.constrained_parameters_flag = 0;
  hv.load_intra_quantiser_matrix = 0;
  hv.load_non_intra_quantiser_matrix = 0;

  hv.profile_and_level_indication = profilelevel(ep.mpeglevel, chroma, ep.dcprec);
  hv.progressive_sequence = progressivesequence(ef.progressive, ef.progseq, ef.pulldown) ? 1 : 0;
  hv.chroma_format = chroma;
  hv.horizontal_size_extension = hv.vertical_size_extension = 0;
  hv.bit_rate_extension = hv.vbv_buffer_size_extension = 0;
  hv.low_delay = 0;
  hv.frame_rate_extension_n = hv.frame_rate_extension_d = 0;

  hv.seqdisplay = ef.colour > 0;
  hv.video_format = ef.videoformat;
  hv.colour_description = 1;
  hv.colour_primaries = hv.transfer_characteristics = hv.matrix_coefficients = ef.colour;
  hv.display_horizontal_size = ef.panscan ? ef.psdispwidth : ep.width;
  hv.display_vertical_size = ef.panscan ? ef.psdispheight : ep.dispheight;

  hv.time_code = 0;
  hv.closed_gop = hv.broken_link = 0;
  hv.tcstart = ep.tcstart;
  hv.tcrate = timecoderate(ef.pulldown, ef.fps);
  hv.pulldown = ef.pulldown;
  hv.panscan = ef.panscan;

  pichdr p;
  p.intra_dc_precision = ep.dcprec;
  // In a progressive sequence top_field_first with repeat_first_field 0 must be 0 (one frame out).
  p.top_field_first = hv.progressive_sequence == 0 && !ef.bottomfirst ? 1 : 0;
  p.chroma_420_type = chroma == 1 ? 1 : 0;
  hv.pic.fill(p);
}

std::string_view hdrbadfield(const hdrvals& hv) {
  // Each value with the range its field can carry (codes the standard reserves excluded).
  struct field {
    std::string_view name;
    int64_t value, low, high;
  };
  const bool d = hv.seqdisplay;
  const field fields[] = {
      {"horizontal_size_value", hv.horizontal_size_value, 1, 4095},
      {"vertical_size_value", hv.vertical_size_value, 1, 4095},
      {"aspect_ratio_information", hv.aspect_ratio_information, 1, 4},
      {"frame_rate_code", hv.frame_rate_code, 1, 8},
      {"bit_rate_value", hv.bit_rate_value, 1, maxhdrbitrate / 400},
      {"vbv_buffer_size_value", hv.vbv_buffer_size_value, 1, (1 << 10) - 1},
      {"profile_and_level_indication", hv.profile_and_level_indication, 1, 255},
      {"chroma_format", hv.chroma_format, 1, 3},
      {"video_format", hv.video_format, 0, 5},
      {"colour_primaries", d ? hv.colour_primaries : 1, 1, 255},
      {"transfer_characteristics", d ? hv.transfer_characteristics : 1, 1, 255},
      {"matrix_coefficients", d ? hv.matrix_coefficients : 1, 1, 255},
      {"display_horizontal_size", d ? hv.display_horizontal_size : 1, 1, (1 << 14) - 1},
      {"display_vertical_size", d ? hv.display_vertical_size : 1, 1, (1 << 14) - 1},
      {"time_code", hv.tcstart, 0, INT32_MAX},
      {"time_code", hv.tcrate, 1, 60},  // the picture count of time_code has 6 bits
      {"intra_dc_precision", hv.pic[1].intra_dc_precision, 0, 3},
  };
  for (const field& f : fields) {
    if (f.value < f.low || f.value > f.high) return f.name;
  }
  return {};
}

bool matrixfits(const qtable& m) {
  for (uint16_t w : m.w) {
    if (w < 1 || w > 255) return false;
  }
  return true;
}

}  // namespace ostrel
