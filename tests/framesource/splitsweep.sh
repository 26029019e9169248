#!/usr/bin/env bash
# splitsweep.sh <splitsweep program>: the split sweep that CI runs. Makes small sound streams with
# ffmpeg (an elementary stream, a DVD program stream with AC-3 audio, a transport stream with MPEG
# audio, one with 192-byte packets, one with 204-byte packets, one whose program has other PIDs)
# and with mpeg2enc (an elementary stream of 3:2 pulldown, repeat_first_field set on every other
# frame, and a transport stream of it), and checks their projects split at every size from 1 to 48
# bytes at the front, in the middle and at the end, at sizes up to a few thousand bytes in steps,
# into 300 equal pieces without an extension, at random places and with a one-byte file at each
# byte of a picture start code; every two of them joined, the second after zero runs of 0 to 65000
# bytes, begun inside a packet, a pack or a picture at many offsets, at an open GOP's sequence
# header, mid-GOP at a picture or at a sequence header inside a GOP, the first ended inside a
# packet or pack header; every recording of a join cut into files (its last bytes a file of their
# own, a transport stream's last file without an association table, cuts a few bytes before a PES
# packet, projects of 3 to 5 recordings cut at random); each damaged (stray bytes, noise, a lost
# packet) and split around the damage, compared with its one-file project; then the edit cases (see
# splitsweep.cpp) over streams made for them: cuts in the last GOPs, lost anchors and lost fields,
# a flipped bit of a sequence header's picture width, and GOPs with a second I picture.
#
# The chain cases also cut a recording's last bytes into two or three files (each shorter than a
# packet, and sizes around one packet or pack), end an elementary stream with a zero byte of its
# own last slice as a file of its own, cut recordings off inside their last picture (then other
# recordings at their start, or begun inside a pack or packet whose rest is a file of its own),
# and cut a recording into files inside its last picture's start code.
#
# splitsweep.sh <splitsweep program> --large: the same with many more chain cases (every recording
# of a join cut into files: about 100000 projects, half an hour at -j 6), to run by hand.
#
# splitsweep.sh --streams <folder>: only makes the eight sources of the split, join and damage
# cases (and p0.m2v, a stream without B pictures) in the folder and keeps them, to run a case of
# the sweep by hand:
#   splitsweep.sh --streams /tmp/s && build/tests/splitsweep -j 2 /tmp/s/ts.ts /tmp/s/es.m2v -- join:gop:2
#
# Options after the program: --large as above; -j N jobs (2 without); -L <folder> the project
# decoder of another program folder (a build of an earlier commit; this build's without); --keep
# <folder> makes the streams in that folder and keeps them, or takes them from it where a run
# before made them there, so that two runs name the same projects over the same files
# (sweepcompare.sh compares two such runs project by project).
set -euo pipefail
sweep=$1
shift
large=
jobs=2
bin=()
keep=
if [[ $sweep == --streams ]]; then
  dir=$1
  mkdir -p "$dir"
else
  while (($#)); do
    case $1 in
      --large) large=1; shift ;;
      -j) jobs=$2; shift 2 ;;
      -L) bin=(-L "$2"); shift 2 ;;
      --keep) keep=$2; shift 2 ;;
      *) echo "splitsweep.sh: unknown option $1" >&2; exit 2 ;;
    esac
  done
  if [[ -n $keep ]]; then
    dir=$keep
    mkdir -p "$dir"
  else
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
  fi
fi
all=("$dir/es.m2v" "$dir/ps.vob" "$dir/ts.ts" "$dir/bd.m2ts" "$dir/ts204.ts" "$dir/pid.ts" "$dir/rff.m2v" "$dir/rff.ts")
joins=()
for pair in 03 30 13 31 20 12 21 02; do joins+=("$dir/join$pair.m2v"); done
joins+=("$dir/g6join13.m2v" "$dir/g6join31.m2v")
make() { ffmpeg -nostdin -v error -y "$@"; }
# Streams a kept folder holds from a run before ("made" is written once all are).
if [[ ! -e $dir/made ]]; then
  video=(-f lavfi -i testsrc2=size=352x288:rate=25)
  audio=(-f lavfi -i sine=frequency=440:sample_rate=48000)
  codec=(-frames:v 30 -c:v mpeg2video -q:v 3 -g 12 -bf 2 -threads 1)
  make "${video[@]}" "${codec[@]}" -f mpeg2video "$dir/es.m2v"
  make "${video[@]}" "${audio[@]}" "${codec[@]}" -c:a ac3 -shortest -f dvd "$dir/ps.vob"
  make "${video[@]}" "${audio[@]}" "${codec[@]}" -c:a mp2 -shortest -f mpegts "$dir/ts.ts"
  make "${video[@]}" "${codec[@]}" -f mpegts -mpegts_m2ts_mode 1 "$dir/bd.m2ts"
  make -f lavfi -i testsrc=size=352x288:rate=25 "${codec[@]}" -f mpegts -mpegts_start_pid 0x1c0 \
    -mpegts_pmt_start_pid 0x1100 -mpegts_transport_stream_id 7 "$dir/pid.ts"
  # 16 bytes of error correction after each packet.
  python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(b"".join(d[i:i + 188] + bytes(16) for i in range(0, len(d), 188)))
' "$dir/ts.ts" "$dir/ts204.ts"
  # 3:2 pulldown from 24000/1001 frames a second: repeat_first_field on every other coded frame; a
  # sequence header before each GOP, so that a recording begun at one is a stream of its own.
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x288:rate=24000/1001 -frames:v 30 -pix_fmt yuv420p \
    -f yuv4mpegpipe - | mpeg2enc -v 0 -f 3 -p -s -R 2 -g 12 -G 12 -b 1500 -o "$dir/rff.m2v" 2>/dev/null
  # Another program than ts.ts's (other PIDs, another transport_stream_id): two recordings of one
  # program are one stream.
  make -fflags +genpts -r 30000/1001 -i "$dir/rff.m2v" -c copy -f mpegts -mpegts_start_pid 0x1e0 \
    -mpegts_pmt_start_pid 0x1200 -mpegts_transport_stream_id 9 "$dir/rff.ts"
  # P pictures only after each GOP's I picture: with its first I picture cut out, a stream whose P
  # pictures come first (the chain cases' begin token "n").
  make "${video[@]}" -frames:v 30 -c:v mpeg2video -q:v 3 -g 12 -bf 0 -threads 1 -f mpeg2video "$dir/p0.m2v"
  if [[ $sweep == --streams ]]; then exit 0; fi
  # For the edit cases: streams joined from two parts of 0 to 3 B pictures between anchors (two GOPs
  # each).
  small=(-f lavfi -i testsrc2=size=176x144:rate=25)
  for b in 0 1 2 3; do
    make "${small[@]}" -frames:v 20 -c:v mpeg2video -q:v 3 -g 12 -bf "$b" -threads 1 -f mpeg2video "$dir/b$b.m2v"
  done
  for pair in 03 30 13 31 20 12 21 02; do
    cat "$dir/b${pair:0:1}.m2v" "$dir/b${pair:1:1}.m2v" >"$dir/join$pair.m2v"
  done
  # GOPs of 6 with one B picture between anchors, one of which lost with its B picture leaves no two
  # anchors of the GOP with all theirs between them: the count comes from the GOPs around it, one of
  # three B pictures after the change.
  for b in 1 3; do
    make "${small[@]}" -frames:v 20 -c:v mpeg2video -q:v 3 -g 6 -bf "$b" -threads 1 -f mpeg2video "$dir/g6b$b.m2v"
  done
  cat "$dir/g6b1.m2v" "$dir/g6b3.m2v" >"$dir/g6join13.m2v"
  cat "$dir/g6b3.m2v" "$dir/g6b1.m2v" >"$dir/g6join31.m2v"
  # Streams of field pictures (one of GOPs of one frame of two I fields).
  "$sweep" --fields "$dir/fields.m2v" 24 6 2
  "$sweep" --fields "$dir/ifields.m2v" 12 1 0 i
  # GOPs with a second I picture are made from streams of 1 to 3 B pictures between anchors whose
  # first four GOPs make two such GOPs ahead of a last one.
  for b in 1 2 3; do
    make "${small[@]}" -frames:v 52 -c:v mpeg2video -q:v 3 -g 12 -bf "$b" -threads 1 -f mpeg2video "$dir/twoi$b.m2v"
  done
  if [[ -n $keep ]]; then touch "$dir/made"; fi
fi
[[ $sweep == --streams ]] && exit 0
run() { "$sweep" "${bin[@]}" "$@"; }
status=0
run -j "$jobs" "$dir/es.m2v" "$dir/ps.vob" "$dir/ts.ts" "$dir/bd.m2ts" "$dir/ts204.ts" -- \
  front:1-48 front:49-4000/53 middle:1-48 middle:49-3000/89 end:1-48 end:49-4000/53 equal:300 random:300:3 ||
  status=1
run -j "$jobs" "$dir/rff.m2v" "$dir/rff.ts" -- front:1-48 middle:1-48 end:1-48 equal:300 random:300:3 || status=1
run -j "$jobs" "${all[@]}" -- onebyte:6 || status=1
# Every ordered pair of the eight joined: each must read as the two decoded apart.
run -j "$jobs" "${all[@]}" -- join:zeros:0-8,187-189,376,4096,8192,65000 \
  join:from:1-203/17,1000,2047-2049,30001-40000/2477 join:gop:2-3 join:pic:2-8,13 join:seq:2-8 \
  join:tail:1-203/11 || status=1
# Every recording of a join cut into files: each must read as the recordings decoded apart. The
# first's last bytes a file of their own (1 byte to 64 KiB), then every other source begun at its
# start and inside its fifth picture, and so the second's first bytes; a transport stream whose
# last file holds no association table (cut at the first video PES packet after its last table and
# packets after it, at the packet and inside it), then every other source; a transport or program
# stream cut 0 to 8 bytes before a video PES packet's start; projects of 3 to 5 recordings, each
# cut at random bytes, the later ones begun at a start, a GOP, a picture or inside a packet; and
# projects of 2 to 5 recordings that mix it all: begun anywhere (inside a pack or packet whose rest
# is a file of its own too), half of them cut off, their last bytes in one to three small files.
# With --large (after the program) many more.
if [[ -n $large ]]; then
  chains=(join:last:1-48,49-4096/61,4096-65536/4096:s,i5,g2
    join:head:1-48,49-4096/61,4096-65536/4096:s,i5,g2 join:nopat:0-12 join:pes:0-16:s,i5 join:random:1-2000
    join:mix:1-3000)
else
  chains=(join:last:1-48/3,2,47,48,187-189,191-193,203-205,2047-2049,16384,65536:s join:last:1,2,188,2048,65536:i5
    join:head:1,2,10,94,188,2048,65536:s,i5 join:nopat:0,1,3 join:pes:0-8:s join:random:1-200 join:mix:1-100)
fi
run -j "$jobs" "${all[@]}" -- "${chains[@]}" || status=1
# A recording's last bytes in two or three files, then every other source (numbers in "${all[@]}":
# 0 es.m2v, 1 ps.vob, 2 ts.ts, 3 bd.m2ts, 4 ts204.ts, 5 pid.ts, 6 rff.m2v, 7 rff.ts): files shorter
# than a packet and about a packet or pack long, after the transport streams of one program (5, 7)
# and the others. An elementary stream that ends with a zero byte of its own last slice ("z"), that
# byte (and the one before) a file of their own. Recordings cut off inside their last picture ("c1"
# its last byte cut off, "k100" 100 bytes into its last picture's slices), then every other source
# at its start, and begun inside its first or second pack or packet whose rest is a file of its own
# ("r1", "r50", "r2100"; so after an elementary stream whose last bytes are a file of their own). A
# recording cut into files inside its last picture's start code, the body ending in "00 00" or in
# the whole code, whole and cut off. With --large many more of each.
if [[ -n $large ]]; then
  tails=(join:last:1-300/23+1-300/23:s:2,3,4,5,7 join:last:1-200/66+1-200/66+1-200/66:s,i5
    join:last:1+187-189,1+191-193,1+203-205,1+2047-2049,187-189+1,191-193+1,203-205+1,2047-2049+1:s,i5
    join:last:100+187-189,187-189+100,187-189+187-189,2047-2049+2047-2049,100+100+100:s,i5
    join:last:1,2,1+1,1+1+1:s,i5,r1,r50,r2100:z
    join:last:0,1,2,100,1+1,89+11,187+1,2048:s,i5,r1,r50,r100,r1000,r2100:s,c1,c2,c100,c1000,k1,k100,k1000
    join:code:0-4:s,i5,r50,r2100:s,c1,c100,k1,k100,k1000)
else
  tails=(join:last:1+1,2+1,89+11,96+4,10+10+5,50+100,187+1,187+188+189,1+2048:s:5,7 join:last:1+1,89+11,187+1:i5:5,7
    join:last:1+1,100+88,191+1,203+1,2047+1:s:1,2,3,4 join:last:1,1+1:s,i5:z
    join:last:0:s:c1,k100 join:last:100:s,i5:k100 join:last:0:r1,r50,r2100:c1,k100 join:last:100:r1:0,6
    join:code:2,4:s:0,6,1,0c1,0k100,6k100,1k100)
fi
run -j "$jobs" "${all[@]}" -- "${tails[@]}" || status=1
# An elementary stream without its first I picture, and one whose first sequence header has a bit
# of its width flipped: as the first recording, cut into files, and as the second.
run -j "$jobs" "${all[@]}" "$dir/p0.m2v" -- join:last:1,188,4096:s,i5:n join:last:1,188,4096:n \
  join:last:1,188,4096:s,i5:w join:last:1,188,4096:w || status=1
# Damaged streams split around the damage: each must read as its one-file project. Noise and a lost
# packet over one stream of each container and packet layout.
run -j "$jobs" "${all[@]}" -- damage:stray || status=1
run -j "$jobs" "$dir/es.m2v" "$dir/ps.vob" "$dir/ts.ts" "$dir/ts204.ts" "$dir/bd.m2ts" -- damage:noise damage:lost ||
  status=1
# The streams joined from two parts of 0 to 3 B pictures between anchors cut after every picture
# of their last three GOPs (the first GOP after the change of count among them), and with every
# anchor lost in turn; streams of field pictures with every field lost in turn (in GOPs of one
# frame of two I fields, only the GOP header between them keeps a lone second field from pairing
# with the next frame's first).
run "${joins[@]}" -- lastgop:3 lostanchor || status=1
run "$dir/fields.m2v" "$dir/ifields.m2v" -- lostfield || status=1
# A flipped bit of the picture width in each sequence header but the first and the last: damage
# that the next header undoes (before an open GOP and, where the B count changes, a closed one),
# a change kept to the end, a header whose marker bit is clear; over streams of 0 to 3 B pictures
# between anchors, of 3:2 pulldown and of field pictures.
run "$dir/es.m2v" "$dir/rff.m2v" "${joins[@]}" "$dir/fields.m2v" -- seqbit || status=1
# GOPs with a second I picture, each made of two: from the streams of 1 to 3 B pictures between
# anchors, and from the joined streams (0 B pictures among them: the second I picture is the frame
# shown after a lost anchor).
run "$dir/twoi1.m2v" "$dir/twoi2.m2v" "$dir/twoi3.m2v" "$dir/es.m2v" "${joins[@]}" -- secondi || status=1
exit $status
