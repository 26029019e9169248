// Whether an elementary stream's last picture is whole where its bytes stop, told by decoding it.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "framesource/servers/d2v/joinedview.h"

namespace ostrel::d2v {

enum class wholeness : uint8_t { unknown, whole, cut };

// The last picture that begins before joined offset `end` in the elementary stream from `from`,
// read on to `to` (at or after `end`: the bytes after `end` taken as the stream's): decoded by
// libavcodec from the last I picture before it (with the sequence header before that), it is
// `whole` where the decoder neither refuses nor conceals any of it, `cut` where it does, and
// `unknown` where no I picture with a sequence header before it lies near enough, or the decoder
// gives no picture for it (a B picture ahead of its GOP's I picture).
// The answers of lastpicture() given so far, kept so that they are given again without a decode:
// an answer rests only on the bytes from the sequence header the decoding starts at to `to`, and
// on the picture judged, so that the looks from many small files inside one picture's bytes decode
// it once for each place it may end.
class trials {
 public:
  const wholeness* find(int64_t start, int64_t picture, int64_t to) const {
    const auto f = known_.find({start, picture, to});
    return f == known_.end() ? nullptr : &f->second;
  }
  void keep(int64_t start, int64_t picture, int64_t to, wholeness w) { known_[{start, picture, to}] = w; }
  // Where the decoding of the picture at `picture` starts (its sequence header), -1 where not known.
  int64_t startof(int64_t picture) const {
    const auto f = starts_.find(picture);
    return f == starts_.end() ? -1 : f->second;
  }
  void startis(int64_t picture, int64_t start) { starts_[picture] = start; }
  // What the first sequence header of the stream from `from` says of its pictures: their height
  // in slice rows (0 where not known yet), and whether the stream has extensions (MPEG-2).
  struct layout {
    int rows = 0;
    bool mpeg2 = false;
  };
  layout layoutof(int64_t from) const {
    const auto f = layouts_.find(from);
    return f == layouts_.end() ? layout{} : f->second;
  }
  void layoutis(int64_t from, layout l) { layouts_[from] = l; }

 private:
  std::map<std::tuple<int64_t, int64_t, int64_t>, wholeness> known_;
  std::map<int64_t, int64_t> starts_;
  std::map<int64_t, layout> layouts_;
};
// With `known`, the answers kept there are used and the new ones kept.
wholeness lastpicture(joinedview& v, int64_t from, int64_t end, int64_t to, trials* known = nullptr);

// Whether the picture that the bytes of `d` from `end` on end is whole with them: `d` a stream's
// video (demuxed from a program or transport stream), its own bytes before `end`. The picture is
// the last that begins before `end`; a picture, a sequence or GOP header or the end code after it
// that is not wholly before `end` ends it. Decoded as lastpicture does, from the last I picture
// before it (with the sequence header before that); `unknown` where the bytes from `end` on do not
// end it, or no I picture with a sequence header lies before it in `d`.
wholeness endedpicture(const std::vector<uint8_t>& d, std::size_t end);

// Whether the bytes from `end` to `to` can go on from the elementary stream's bytes before `end`
// (from `from`): each start code among them (one begun before `end` too) may follow the one before
// it as the stream's syntax orders them. After a sequence header come its extensions and user
// data, a GOP header or a picture; after a GOP header user data or a picture; after a picture
// header its coding extension (where the stream has extensions), extensions and user data, then
// slices in their order (their vertical positions never going back, within the picture's height);
// after a slice, a slice or what ends the picture (a picture, a sequence or GOP header, the end
// code); after the end code, any video start code. With `cut` (the stream stops
// inside its last picture at `end`), nothing after `end` may end that picture: its rest goes on
// with its slices (but a start code whose zero bytes are the stream's last bytes, a picture's the
// stream began). No start code that no video stream holds (a pack's, a PES packet's) goes on.
// The stream's picture height and whether it has extensions come from its first sequence header
// (kept in `known`).
bool esfollows(joinedview& v, int64_t from, int64_t end, int64_t to, bool cut, trials* known = nullptr);

// Where an elementary stream stands between two start codes.
enum class esstate : uint8_t { unknown, sequence, gop, picture, pictureext, slice, ended };

// The walk of esfollows over the video bytes `d`: the start codes whose code byte lies before
// `before` set where the stream stands (from `state`), and each after it must follow as the syntax
// orders them (`mpeg2`: a picture header is followed by its coding extension; `rows`: the
// picture's height in slice rows). With `cut`, none after `before` may end the picture, but one
// whose zero bytes lie before `before` (the stream's own last bytes began it).
bool syntaxfollows(const std::vector<uint8_t>& d, std::size_t before, esstate state, bool mpeg2, int rows, bool cut);

}  // namespace ostrel::d2v
