/*
 * Measures every whole 16x16 macroblock of a frame against the previous frame with the SIMD
 * level's kernel. It adds the results into per-row activities and frame totals, and flags field
 * DCT per macroblock by the ratio of its two fields' activities. From the counts it then sets the
 * frame's interlace and alternate-scan marks, and *PULLDOWN overrides all of these. The return
 * value is the frame's activity total.
 */
#include "framesource/fieldstat.h"

#include "encoder/bitstream/bits.h"
#include "kernels/frameops.h"
#include "kernels/simdcfg.h"

namespace ostrel {

int64_t fieldanalysis(frameinfo& fi, int frame, const frameplanes& cur, const frameplanes& prev,
                      const fieldcfg& cfg) {
  // Integer division leaves a partial macroblock row or column at the right or bottom edge
  // unanalysed.
  const int cols = cfg.width / 16, rows = cfg.height / 16;
  const int mbcount = cols * rows;
  const mbfieldstatfn stat = frameops_table(simdconf().level).mbfieldstat;

  int64_t acttotal = 0;
  // `rowact` is indexed from 1; later rows are zeroed just before their own row starts adding.
  fi.rowact[1] = 0;
  fi.flagged = 0;
  fi.srcframe = frame;

  const float threshold = cfg.dvsource ? 1.1f : cfg.interlaced ? 1.2f : 2.0f;
  int32_t ydiff = 0, framesum = 0, strong = 0;
  int64_t topsum = 0, botsum = 0;
  float ratiosum = 0.0f;

  int mb = 1;
  for (int row = 1; row <= rows; ++row) {
    for (int col = 0; col < cols; ++col, ++mb) {
      int32_t s[9];
      stat(cur.y, prev.y, col * 16, (row - 1) * 16, s);
      const int32_t atop = s[2], abot = s[5], act = s[8];
      // The row's activity is added shifted right by 8, so each macroblock contributes act / 256.
      fi.rowact[row] += lshr(act, 8);
      mbentry& e = fi.mb[mb];
      e.activity = act;
      e.lumasum = s[6];
      acttotal += act;
      ydiff += s[7];
      framesum += s[6];
      topsum += s[0];
      botsum += s[3];

      // IEEE division on purpose: x / 0 is infinite, 0 / 0 is NaN and fails every comparison.
      const float r = atop > abot ? static_cast<float>(atop) / static_cast<float>(abot)
                                  : static_cast<float>(abot) / static_cast<float>(atop);
      if (r > threshold && !cfg.progressive) {
        e.fielddct = 1;
        ++fi.flagged;
      } else {
        e.fielddct = 0;
      }
      if (r > 2.0f) ++strong;
      ratiosum += r;
    }
    // Readies the next row's sum, but never past the last row or past `maxmbrows`.
    if (row < rows && row < maxmbrows) fi.rowact[row + 1] = 0;
  }

  const float n = static_cast<float>(mbcount);
  // With 396 macroblocks and 99 flagged, the share is 25.
  fi.fieldpct = roundhalf(static_cast<float>(fi.flagged) * 100.0f / n);
  // Integer means: when the smaller field mean is 0 the ratio is infinite and exceeds 1.1.
  const int64_t topmean = topsum / mbcount, botmean = botsum / mbcount;
  const float q = topmean > botmean ? static_cast<float>(topmean) / static_cast<float>(botmean)
                                    : static_cast<float>(botmean) / static_cast<float>(topmean);
  const float meanratio = ratiosum / n;
  // With 396 macroblocks the limit is roundhalf(39.6) = 40, so 41 strong macroblocks are needed.
  fi.stronglace = strong > roundhalf(0.1f * n) ? logtrue : 0;

  bool interlaced = false, altscan = false;
  if (!cfg.progressive) {
    if (strong > 0 || cfg.dvsource || cfg.interlaced) {
      interlaced = altscan = true;
    } else {
      altscan = meanratio > 1.1f;
    }
    // A field mean-luma ratio above 1.1 forces field DCT on every macroblock, even those below the
    // threshold.
    if (q > 1.1f) {
      for (int k = 1; k <= mbcount; ++k) fi.mb[k].fielddct = 1;
      fi.fieldpct = 100;
      interlaced = altscan = true;
    }
  }
  // *PULLDOWN runs last, so it undoes the forced field DCT as well as the per-macroblock flags.
  if (cfg.pulldown) {
    interlaced = altscan = false;
    for (int k = 1; k <= mbcount; ++k) fi.mb[k].fielddct = 0;
    fi.fieldpct = 0;
  }
  fi.interlaced = interlaced ? logtrue : 0;
  fi.altscan = altscan ? logtrue : 0;

  fi.framesum = framesum;
  fi.ydiff = ydiff;
  fi.udiff = sadbuf(cur.u, prev.u, cfg.chromasamples);
  fi.vdiff = sadbuf(cur.v, prev.v, cfg.chromasamples);
  return acttotal;
}

}  // namespace ostrel
