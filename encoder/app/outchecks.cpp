#include "encoder/app/outchecks.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>

namespace ostrel {

void mkpaths(encpaths& paths) {
  const std::string& out = paths.outname;
  const std::size_t slash = out.rfind('/');
  const std::size_t file = slash == std::string::npos ? 0 : slash + 1;
  paths.outdir = out.substr(0, file);
  // The extension is the file part's last '.' and what follows it. Dropping just that (rather
  // than a fixed four characters) keeps a short name or one without an extension in its folder
  // and whole: "movie" gives "movie_scd.txt", never a name cut into the folder part.
  const std::size_t dot = out.rfind('.');
  const std::size_t stem = (dot != std::string::npos && dot >= file) ? dot : out.size();
  paths.scdname = out.substr(0, stem) + "_scd.txt";
  paths.flogname = paths.outdir + "framelog.txt";
}

bool diskfree(const std::string& folder, std::uint64_t& bytes) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return false;
  bytes = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
  return true;
}

void chkdisk(stagerec& rec, const encparams& p, encflags& f, const encpaths& paths,
             const freespacefn& query) {
  std::uint64_t freebytes = 0;
  if (!query(paths.outdir.empty() ? std::string(".") : paths.outdir, freebytes)) return;
  if (f.onepasscq) return;  // constant quality: the size is not known
  f.diskneed = std::llround(static_cast<double>(p.bitrate) * f.duration) / 8;
  if (static_cast<float>(f.diskneed) * 1.01f > static_cast<float>(freebytes)) rec.result = 540;
}

void sizesidetables(encsettings& s, int frames) {
  if (frames <= 0) return;
  const auto n = static_cast<std::size_t>(frames);
  auto grow = [n](auto& v) {
    if (v.size() < n) v.resize(n, 0);
  };
  grow(s.chapflags);
  grow(s.pstab.present);
  grow(s.pstab.hoff);
  grow(s.pstab.voff);
}

void setzones(const zonetab& zones, const encparams& p, framearray<float>& zonefactor) {
  if (zonefactor.size() == 0) return;
  const int lo = std::max(p.firstframe, zonefactor.first());
  const int hi = std::min(p.lastframe, zonefactor.first() + static_cast<int>(zonefactor.size()) - 1);
  for (int f = lo; f <= hi; ++f) zonefactor[f] = 1.0f;
  const int n = std::clamp(zones.count, 0, maxzones);
  for (int z = 0; z < n; ++z) {
    // The last zone ends at the last frame, whatever the table holds after it.
    const int next = z + 1 < n ? zones.start[z + 1] : 0;
    const int end = std::min(next == 0 ? p.lastframe : next, hi);
    for (int f = std::max(zones.start[z], lo); f <= end; ++f) zonefactor[f] = zones.factor[z];
  }
}

void fillpanscan(encsettings& s, const encparams& p, encflags& f) {
  if (!f.panscan) return;
  if (p.width != 720 && p.width != 704) {
    f.panscan = false;
    return;
  }
  const int h = p.width / 2 * 16;
  const int v = p.height == 576 ? 4608 : p.height == 480 ? 3840 : 0;
  sizesidetables(s, p.lastframe + 1);
  panscantab& t = s.pstab;
  auto clampall = [](zvector<int16_t>& offs, int lim) {
    for (int16_t& o : offs) o = static_cast<int16_t>(std::clamp<int>(o, -lim, lim));
  };
  clampall(t.hoff, h);
  clampall(t.voff, v);
  for (int fr = std::max(p.firstframe + 1, 1); fr <= p.lastframe; ++fr) {
    if (t.present[fr] != 0) continue;
    t.hoff[fr] = t.hoff[fr - 1];
    t.voff[fr] = t.voff[fr - 1];
  }
}

}  // namespace ostrel
