// Which of a project's files begin a stream of their own, and of which container.
//
// A project's files are one stream, joined whatever byte each ends at, read as the container the
// joined bytes show (libavformat's probe of them, as for the files joined with `cat`). A file
// begins a stream of another container, or another transport stream program, only where a demuxer
// reading the joined bytes would find one: the stream before it does not go on into the file (a
// transport stream's packets in step, their continuity counters counting on; a program stream's
// packs and PES packets, each where the one before ends), and the file holds the real start of
// the next stream (zero stuffing and a partial first packet or pack are part of one, where they
// are the file's own bytes before that first packet or pack, or the stream before does not go on
// into them):
// - an elementary stream: zero bytes, then a sequence header whose fields are valid and after which
//   the next structure begins where it should;
// - a program stream: a pack header with every marker bit, and the structures after it, each where
//   the one before ends (after zero bytes, or after the rest of a pack);
// - a transport stream: after zero bytes, sixteen packets in step (of 188, 192 or 204 bytes, after
//   the rest of a packet), with valid headers and continuity counters that count up, as no
//   picture's bytes do.
// Each start is a structure followed by the next where it should be, never bytes that run out.
// A transport stream after a transport stream begins a stream where its packets are of another
// size, or it is another recording: its video comes on a PID the stream before does not carry,
// or its first program association table is another recording's than the table in force before
// the join in the stream's own packets (another transport_stream_id, or other programs under the
// same version: a recording whose programs change raises the version). A file whose packets go on
// from the stream before (the file's own packets, their counters counting on) is judged by its own
// packets alone: it is that stream's, whatever table or video comes in the files after it (a file
// too small to end one packet is judged by the bytes after it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framesource/servers/d2v/joinedview.h"

struct AVInputFormat;

namespace ostrel::d2v {

enum class container : uint8_t { unknown, es, ps, ts };

// One stream: consecutive files of one container.
struct streamspan {
  int first = 0, end = 0;
  container kind = container::unknown;
  const AVInputFormat* format = nullptr;  // the demuxer of a program or transport stream
  // A transport stream's first whole packet, in bytes from its first file's start: the zero
  // stuffing and the rest of a packet before it are no packet (libavformat's demuxer gives up
  // where it meets no sync byte in its first 64 KiB, so that a reader of the stream starts here).
  int64_t skip = 0;
  int packetsize = 0;  // a transport stream's packet size: 188, 192 (a time code first) or 204
};

// Cuts the files into streams, reading one file at a time; false with the reason when the first
// file begins no MPEG stream, or when a file could not be opened for reading for want of
// descriptors ("cannot read "<name>": Too many open files"; `nofile`, where given, says which
// and why, so that the caller can add what the files need).
bool findstreams(const std::vector<sourcefile>& files, std::vector<streamspan>& streams, std::string& error,
                 filewant* nofile = nullptr);

// What the bytes of files first..end-1 joined probe as, as libavformat probes one file; null when
// nothing, or a format that reads other files. `nofile`, where given and not yet set, is set to the
// first file that could not be opened for want of descriptors.
const AVInputFormat* probejoined(const std::vector<sourcefile>& files, int first, int end, filewant* nofile = nullptr);

// The container of a demuxer ("mpegvideo" an elementary stream, "mpeg" a program stream, ...).
container kindof(const AVInputFormat* format);

// A stream's start: its container, and where its first whole structure begins (a transport
// stream's first whole packet, a program stream's first pack header, system header or PES packet,
// an elementary stream's first sequence header); the bytes before it are zero stuffing or the rest
// of a packet or pack.
struct streamstart {
  container kind = container::unknown;
  int64_t first = 0;
  // Where its first structure's own bytes begin: a packet of 192 bytes begins with a time code,
  // whose bytes may be another file's, and its sync byte is the packet's; a start code's zero bytes
  // may be the stream before's (its last bytes, zero stuffing), and its 01 byte is the structure's.
  int64_t own() const { return first + lead; }
  int lead = 0;
};

// What the bytes from joined offset `at` begin with, zero stuffing and a partial first packet or
// pack included: the real start of an elementary, program or transport stream, else unknown.
streamstart startof(joinedview& v, int64_t at);
container startat(joinedview& v, int64_t at);

}  // namespace ostrel::d2v
