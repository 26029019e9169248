// The program run as a user runs it, and as a careless one does: signals during an encode, a log
// on a disk that takes no more bytes, a file name with control characters. What is checked is
// what the user gets: the exit code, the files left behind and the error line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

const std::string ostrelprogram = std::string(OSTREL_BIN_DIR) + "/ostrel";

std::string filetext(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// `frames` frames of ffmpeg's test picture at 352x288, read by dir/clip.avs.
void makeshortclip(const fs::path& dir, int frames) {
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v " +
                         std::to_string(frames) + " -pix_fmt yuv420p -c:v ffv1 " + (dir / "src.mkv").string())
                            .c_str()),
            0);
  std::ofstream(dir / "clip.avs") << "FFVideoSource(\"" << (dir / "src.mkv").string() << "\")\n";
}

// Starts `argv` with standard error to `errfile`, its signals as a freshly started program has
// them, under a file-size limit of `fsize` bytes (ulimit -f) when given, with the environment
// variables `env` ("NAME=value") added.
pid_t startprogram(const std::vector<std::string>& argv, const fs::path& errfile, rlim_t fsize = RLIM_INFINITY,
                   const std::vector<std::string>& env = {}) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  if (fsize != RLIM_INFINITY) {
    const rlimit lim{fsize, fsize};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
  }
  const int err = ::open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// The exit code of a program that ended by itself; -signal when a signal ended it.
int exitof(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A signal during a two-pass encode: the stop signals (SIGQUIT, SIGUSR1 and SIGUSR2 among them,
// whose default would end the program on the spot) stop it cleanly with exit code 1, leaving no
// temporary database and no empty output; SIGPIPE is ignored and the encode ends normally. The
// signal comes once the set-up has made the output, which the first pass leaves empty (the
// second writes the stream), so a stopped encode must remove it.
TEST(ProgramRuns, SignalsDuringAnEncode) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  ASSERT_NO_FATAL_FAILURE(makeshortclip(dir, 300));
  fs::create_directory(dir / "db");
  std::ofstream(dir / "QV.ini") << "*DBPATH " << (dir / "db").string() << "\n";
  const struct {
    int sig;
    int code;
    const char* said;  // on standard error
  } cases[] = {
      {SIGTERM, 1, "encoding stopped by SIGTERM"}, {SIGQUIT, 1, "encoding stopped by SIGQUIT"},
      {SIGUSR1, 1, "encoding stopped by SIGUSR1"}, {SIGUSR2, 1, "encoding stopped by SIGUSR2"},
      {SIGPIPE, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    fs::remove(dir / "out.m2v");
    const pid_t pid = startprogram({ostrelprogram, "-silent", "-ini", (dir / "QV.ini").string(), "-i", (dir / "clip.avs").string(),
                             "-o", (dir / "out.m2v").string(), "-b", "4000", "-maxbitrate", "8000", "-wait", "0"},
                            dir / "stderr.txt");
    ASSERT_GT(pid, 0);
    // Once the set-up has made the database and, as its last step, the output, the first pass
    // runs (waited for at most ten seconds).
    bool made = false;
    for (int i = 0; i < 5000 && !made; ++i) {
      made = fs::exists(dir / "db/QV01.dbs") && fs::exists(dir / "out.m2v");
      if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, c.sig);
    EXPECT_EQ(exitof(pid), c.code) << filetext(dir / "stderr.txt");
    ASSERT_TRUE(made) << "the set-up made no database and output in ten seconds";
    EXPECT_TRUE(fs::is_empty(dir / "db"));
    const bool out = fs::exists(dir / "out.m2v");
    if (c.code == 0)
      EXPECT_TRUE(out && fs::file_size(dir / "out.m2v") > 0);
    else
      EXPECT_FALSE(out) << "the empty output was left";
    EXPECT_NE(filetext(dir / "stderr.txt").find(c.said), std::string::npos) << filetext(dir / "stderr.txt");
  }
}

// A new log on a disk that takes no more bytes (a file-size limit stands in for the full disk):
// the run ends in its set-up with the log's name and reason, and the old output keeps every byte.
TEST(ProgramRuns, ALogThatTakesNoWriteLeavesTheOldOutput) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  ASSERT_NO_FATAL_FAILURE(makeshortclip(dir, 6));
  const std::string old(20000, 'x');
  std::ofstream(dir / "out.m2v", std::ios::binary) << old;
  const std::string cmd = "trap '' XFSZ; ulimit -f 2; exec " + ostrelprogram + " -silent -i " + (dir / "clip.avs").string() +
                          " -o " + (dir / "out.m2v").string() + " -cq 4 -wait 0 -log " + (dir / "new.log").string();
  const pid_t pid = startprogram({"/bin/sh", "-c", cmd}, dir / "stderr.txt");
  EXPECT_EQ(exitof(pid), 1);
  EXPECT_TRUE(filetext(dir / "out.m2v") == old) << fs::file_size(dir / "out.m2v") << " bytes";
  EXPECT_NE(filetext(dir / "stderr.txt").find("can't write to log file, " + (dir / "new.log").string() + ": File too large"),
            std::string::npos)
      << filetext(dir / "stderr.txt");
}

// A write beyond the file-size limit (ulimit -f, with SIGXFSZ at its default) fails like any
// failed write: its message with the system's reason, exit code 1, no temporary file left, no
// empty stream.
TEST(ProgramRuns, AWriteBeyondTheFileSizeLimitIsAFailedWrite) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  ASSERT_NO_FATAL_FAILURE(makeshortclip(dir, 100));
  fs::create_directory(dir / "db");
  std::ofstream(dir / "QV.ini") << "*DBPATH " << (dir / "db").string() << "\n";
  const std::string out = (dir / "out.m2v").string();
  const struct {
    const char* name;
    std::vector<std::string> mode;
    std::string said;  // on standard error
  } cases[] = {
      {"constant quality: the stream", {"-cq", "4"}, "can't write to output file " + out + " (File too large), aborting..."},
      {"two passes: the database", {"-b", "4000", "-maxbitrate", "8000"},
       "can't write to dbs file " + (dir / "db/QV01.dbs").string() + " (File too large), aborting..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(out);
    std::vector<std::string> argv{ostrelprogram, "-silent", "-ini", (dir / "QV.ini").string(), "-i",
                                  (dir / "clip.avs").string(), "-o", out, "-wait", "0"};
    argv.insert(argv.end(), c.mode.begin(), c.mode.end());
    const pid_t pid = startprogram(argv, dir / "stderr.txt", 65536);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitof(pid), 1) << filetext(dir / "stderr.txt");
    EXPECT_NE(filetext(dir / "stderr.txt").find(c.said), std::string::npos) << filetext(dir / "stderr.txt");
    EXPECT_TRUE(fs::is_empty(dir / "db"));
    EXPECT_TRUE(!fs::exists(out) || fs::file_size(out) > 0);
  }
}

// An encode writes its scene-change list and frame log from the start: old ones longer than what
// the new run writes keep no tail after the new lines. The clip has two cuts (three test sources
// one after another), so the new list is not empty; what a first run to no old lists writes is
// what the run over the long old ones must leave.
TEST(ProgramRuns, LongerOldListsLeaveNoTail) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25:d=1 -f lavfi -i "
                         "smptebars=size=352x288:rate=25:d=1 -f lavfi -i testsrc=size=352x288:rate=25:d=1 "
                         "-filter_complex '[0:v][1:v][2:v]concat=n=3:v=1[v]' -map '[v]' -frames:v 75 -pix_fmt yuv420p "
                         "-c:v ffv1 " +
                         (dir / "src.mkv").string())
                            .c_str()),
            0);
  std::ofstream(dir / "clip.avs") << "FFVideoSource(\"" << (dir / "src.mkv").string() << "\")\n";
  std::ofstream(dir / "QV.ini") << "*SCDFILE\n*FRAMELOG\n*DBPATH " << dir.string() << "\n";
  auto encode = [&] {
    const pid_t pid = startprogram({ostrelprogram, "-silent", "-ini", (dir / "QV.ini").string(), "-i",
                                    (dir / "clip.avs").string(), "-o", (dir / "out.m2v").string(), "-cq", "4", "-wait",
                                    "0"},
                                   dir / "stderr.txt");
    EXPECT_EQ(exitof(pid), 0) << filetext(dir / "stderr.txt");
  };
  encode();
  const std::string list = filetext(dir / "out_scd.txt"), flog = filetext(dir / "framelog.txt");
  ASSERT_FALSE(list.empty());
  ASSERT_TRUE(flog.starts_with(" frame  type"));
  std::string oldlist, oldflog;
  for (int k = 0; k < 100; ++k) {
    oldlist += "  99999\n";
    oldflog += "  1234  I  99999  an old frame log's line\n";
  }
  ASSERT_GT(oldlist.size(), list.size());
  ASSERT_GT(oldflog.size(), flog.size());
  std::ofstream(dir / "out_scd.txt", std::ios::binary) << oldlist;
  std::ofstream(dir / "framelog.txt", std::ios::binary) << oldflog;
  encode();
  // Compared whole; a failure says the sizes rather than print the old lines.
  const std::string newlist = filetext(dir / "out_scd.txt"), newflog = filetext(dir / "framelog.txt");
  EXPECT_TRUE(newlist == list) << newlist.size() << " bytes where the run writes " << list.size();
  EXPECT_TRUE(newflog == flog) << newflog.size() << " bytes where the run writes " << flog.size();
}

// Where the file system refuses every lock (flock gives ENOLCK), or every new file beside the
// output finds its lock held, the encode goes on: the old output is written in place. No new
// stream made beside it is left there where locks are refused; where another opener holds the
// lock of the first one made, that file is theirs and stays, and no more are made.
TEST(ProgramRuns, TheOutputIsWrittenInPlaceWhereLocksFail) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  ASSERT_NO_FATAL_FAILURE(makeshortclip(dir, 6));
  const char* asan = std::getenv("ASAN_OPTIONS");
  const struct {
    const char* name;
    int err;
    std::string names;  // of the files whose lock fails; every file when empty
    bool kept;          // the first new stream made beside the output stays, the other opener's
  } cases[] = {
      {"no locks", ENOLCK, "", false},
      {"every new stream's lock held", EWOULDBLOCK, "out.m2v.tmp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("out.m2v.")) fs::remove(e.path());
    std::ofstream(dir / "out.m2v", std::ios::binary) << "old";
    std::vector<std::string> env{std::string("LD_PRELOAD=") + OSTREL_FLOCKSHIM, "FLOCKSHIM_ERRNO=" + std::to_string(c.err),
                                 // the sanitizers' run-time is then not the first library loaded
                                 std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    if (!c.names.empty()) env.push_back("FLOCKSHIM_NAMES=" + c.names);
    const pid_t pid = startprogram({ostrelprogram, "-silent", "-i", (dir / "clip.avs").string(), "-o",
                                    (dir / "out.m2v").string(), "-cq", "4", "-wait", "0"},
                                   dir / "stderr.txt", RLIM_INFINITY, env);
    EXPECT_EQ(exitof(pid), 0) << filetext(dir / "stderr.txt");
    EXPECT_GT(fs::file_size(dir / "out.m2v"), 3u);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("out.m2v.")) beside.push_back(e.path().filename().string());
    const std::string first = "out.m2v.tmp" + std::to_string(pid) + "-0";
    EXPECT_EQ(beside, c.kept ? std::vector<std::string>{first} : std::vector<std::string>{});
    if (c.kept) {
      EXPECT_EQ(filetext(dir / first), "");
    }
  }
  // A set-up that fails after the locks were tried (here at a missing chapter file) leaves the
  // files it was to write as it found them: none of the files it made to lock them (no empty
  // output, log or list), and an output and a log that were there, empty ones too, stay.
  const char* asanopts = std::getenv("ASAN_OPTIONS");
  const struct {
    const char* name;
    const char* folder;
    bool there;  // an empty output and log before the run
  } setups[] = {{"nothing there", "fresh", false}, {"an empty output and log there", "kept", true}};
  for (const auto& s : setups) {
    SCOPED_TRACE(s.name);
    const fs::path folder = dir / s.folder;
    fs::create_directory(folder);
    if (s.there) {
      std::ofstream(folder / "out.m2v");
      std::ofstream(folder / "enc.log");
    }
    const pid_t pid = startprogram({ostrelprogram, "-silent", "-i", (dir / "clip.avs").string(), "-o",
                                    (folder / "out.m2v").string(), "-log", (folder / "enc.log").string(), "-cq", "4",
                                    "-chapter", (folder / "missing.txt").string(), "-wait", "0"},
                                   dir / "stderr.txt", RLIM_INFINITY,
                                   {std::string("LD_PRELOAD=") + OSTREL_FLOCKSHIM, "FLOCKSHIM_ERRNO=" + std::to_string(ENOLCK),
                                    std::string("ASAN_OPTIONS=") + (asanopts ? asanopts : "") + ":verify_asan_link_order=0"});
    EXPECT_EQ(exitof(pid), 1) << filetext(dir / "stderr.txt");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) {
      left.push_back(e.path().filename().string());
      EXPECT_EQ(fs::file_size(e.path()), 0u) << e.path();
    }
    std::sort(left.begin(), left.end());
    const std::vector<std::string> kept{"enc.log", "out.m2v"};
    EXPECT_EQ(left, s.there ? kept : std::vector<std::string>{});
  }
}

// A ".d2v" project over the given streams, its data line listing `pictures` flag words.
void writeproject(const fs::path& path, const std::vector<fs::path>& streams, int pictures = 3) {
  std::ofstream out(path, std::ios::binary);
  out << "DGIndexProjectFile16\r\n" << streams.size() << "\r\n";
  for (const fs::path& s : streams) out << s.string() << "\r\n";
  out << "\r\nStream_Type=0\r\nClipping=0,0,0,0\r\nFrame_Rate=25000 (25/1)\r\n\r\n900 5 0 0 0 0 0";
  for (int k = 0; k < pictures; ++k) out << (k % 3 == 2 ? " a2" : " b2");
  out << "\r\nff\r\n\r\nFINISHED 100.00% VIDEO\r\n";
}

// `frames` frames of an ffmpeg lavfi source as an MPEG-2 stream with open GOPs of 15 and two B
// pictures: DVD's sizes, rates and buffer in a program stream ("vob") or an elementary one
// ("mpeg2video"), or a plain CIF stream.
void makempeg2(const fs::path& out, const std::string& lavfi, int frames, const std::string& format, bool dvd) {
  const std::string target = dvd ? " -target pal-dvd" : " -c:v mpeg2video -q:v 3";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i '" + lavfi + "' -frames:v " + std::to_string(frames) + target +
                         " -bf 2 -g 15 -threads 1 -f " + format + " " + out.string())
                            .c_str()),
            0);
}

// The luma of every frame of a stream, decoded by the ffmpeg program.
std::vector<std::string> lumaframes(const fs::path& stream, const fs::path& raw, int width, int height) {
  std::vector<std::string> frames;
  if (std::system(("ffmpeg -v error -y -i " + stream.string() + " -f rawvideo -pix_fmt gray " + raw.string()).c_str()) != 0)
    return frames;
  const std::string all = filetext(raw);
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t at = 0; at + size <= all.size(); at += size) frames.push_back(all.substr(at, size));
  return frames;
}

double psnr(const std::string& a, const std::string& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = static_cast<double>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]);
    sum += d * d;
  }
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// Projects through the program, two passes, threaded and not. Sound DVD-like streams (open GOPs,
// one of them beginning with the B pictures of an open GOP whose earlier GOP was cut off) end
// normally, with the same stream either way and no "Avisynth error" line. A picture the
// decoder could not decode whole (a stream cut in the middle of a picture, or noise written into
// its middle) is a frame the source could not deliver: its "Avisynth error in frame" line, the
// decoder's reason in the log, the ERROR note of the end of the run and exit code 2. Its frame is
// the decoder's picture (the stream's frames near the decoder's pictures of the damaged stream),
// so that threaded and single-thread runs give the same stream.
TEST(ProgramRuns, ProjectsOfSoundAndDamagedStreams) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  fs::create_directory(dir / "db");
  std::ofstream(dir / "QV.ini") << "*DBPATH " << (dir / "db").string() << "\n";
  const std::string pal = "size=720x576:rate=25";
  ASSERT_NO_FATAL_FAILURE(makempeg2(dir / "dvd1.vob", "testsrc2=" + pal, 40, "vob", true));
  ASSERT_NO_FATAL_FAILURE(makempeg2(dir / "dvd2full.m2v", "testsrc2=" + pal + ",hue=h=90", 45, "mpeg2video", true));
  ASSERT_NO_FATAL_FAILURE(makempeg2(dir / "dvd3.vob", "mandelbrot=" + pal, 40, "vob", true));
  ASSERT_NO_FATAL_FAILURE(makempeg2(dir / "cif.m2v", "testsrc2=size=352x288:rate=25", 75, "mpeg2video", false));
  // 2000 bytes of noise in the middle of a PAL stream with GOPs of 12.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=" + pal +
                         " -frames:v 100 -c:v mpeg2video -q:v 3 -g 12 -bf 2 -threads 1 -f mpeg2video " +
                         (dir / "pal.m2v").string())
                            .c_str()),
            0);
  std::string palbytes = filetext(dir / "pal.m2v");
  for (std::size_t i = palbytes.size() / 2; i < palbytes.size() / 2 + 2000; ++i)
    palbytes[i] = static_cast<char>(i * 7919 >> 3);
  std::ofstream(dir / "palnoise.m2v", std::ios::binary) << palbytes;
  writeproject(dir / "palnoise.d2v", {dir / "palnoise.m2v"});
  const std::string full = filetext(dir / "dvd2full.m2v");
  const std::size_t second = full.find(std::string("\0\0\1\xB3", 4), 4);
  ASSERT_NE(second, std::string::npos);
  std::ofstream(dir / "dvd2.m2v", std::ios::binary) << full.substr(second);
  std::string cif = filetext(dir / "cif.m2v");
  std::ofstream(dir / "cut.m2v", std::ios::binary) << cif.substr(0, cif.size() * 2 / 5 + 7);
  for (std::size_t i = cif.size() / 2; i < cif.size() / 2 + 50000 && i < cif.size(); ++i)
    cif[i] = static_cast<char>(i * 7919 >> 3);
  std::ofstream(dir / "noise.m2v", std::ios::binary) << cif;
  writeproject(dir / "dvd.d2v", {dir / "dvd1.vob", dir / "dvd2.m2v", dir / "dvd3.vob"});
  writeproject(dir / "cut.d2v", {dir / "cut.m2v"});
  writeproject(dir / "noise.d2v", {dir / "noise.m2v"});
  const struct {
    const char* project;
    int code;
    const char* source;  // where given: every frame of the stream is near its frame of this stream
  } cases[] = {{"dvd.d2v", 0, nullptr}, {"cut.d2v", 2, nullptr}, {"noise.d2v", 2, nullptr},
               {"palnoise.d2v", 2, "palnoise.m2v"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    std::string streams[2];
    for (int threaded = 0; threaded < 2; ++threaded) {
      const fs::path out = dir / (std::string("out") + (threaded ? "_smp" : "") + ".m2v");
      const fs::path log = dir / "run.log";
      fs::remove(log);
      const pid_t pid = startprogram(
          {ostrelprogram, "-silent", "-ini", (dir / "QV.ini").string(), "-i", (dir / c.project).string(), "-o",
           out.string(), "-b", "4000", "-maxbitrate", "8000", threaded ? "-smp" : "-nosmp", "-wait", "0", "-log",
           log.string()},
          dir / "stderr.txt");
      ASSERT_GT(pid, 0);
      EXPECT_EQ(exitof(pid), c.code) << filetext(dir / "stderr.txt");
      const std::string said = filetext(dir / "stderr.txt"), logged = filetext(log);
      streams[threaded] = filetext(out);
      EXPECT_FALSE(streams[threaded].empty());
      if (c.code == 0) {
        EXPECT_EQ(logged.find("Avisynth error"), std::string::npos) << logged;
        EXPECT_EQ(said.find("ERROR"), std::string::npos) << said;
      } else {
        EXPECT_NE(logged.find("pass 1, Avisynth error in frame"), std::string::npos) << logged;
        EXPECT_NE(logged.find("is damaged: the decoder"), std::string::npos) << logged;
        EXPECT_NE(said.find(" the source could not deliver in pass 1"), std::string::npos) << said;
      }
    }
    EXPECT_TRUE(streams[0] == streams[1]) << "threaded and single-thread streams differ";
    if (c.source) {
      const std::vector<std::string> decoded = lumaframes(dir / c.source, dir / "source.gray", 720, 576);
      const std::vector<std::string> coded = lumaframes(dir / "out.m2v", dir / "out.gray", 720, 576);
      ASSERT_EQ(coded.size(), decoded.size());
      for (std::size_t n = 0; n < coded.size(); ++n)
        EXPECT_GT(psnr(coded[n], decoded[n]), 22.0) << "frame " << n;
    }
  }
}

// A project whose stream was cut short after it was made: its data lines list 60 pictures, the
// stream holds fewer. The frames the stream holds are encoded, and the run ends with exit code 2
// and an ERROR note that names both counts, on standard error and in the log; through a script's
// MPEG2Source the note is the source's. The same project over the whole stream ends normally.
TEST(ProgramRuns, AProjectWhoseStreamWasCutBeforeTheOpening) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  fs::create_directory(dir / "db");
  std::ofstream(dir / "QV.ini") << "*DBPATH " << (dir / "db").string() << "\n";
  ASSERT_NO_FATAL_FAILURE(makempeg2(dir / "whole.m2v", "testsrc2=size=352x288:rate=25", 60, "mpeg2video", false));
  const std::string whole = filetext(dir / "whole.m2v");
  // Cut after a picture: at the picture start code before the middle.
  const std::size_t cut = whole.rfind(std::string("\0\0\1\0", 4), whole.size() / 2);
  ASSERT_NE(cut, std::string::npos);
  std::ofstream(dir / "cut.m2v", std::ios::binary) << whole.substr(0, cut);
  const int held = static_cast<int>(lumaframes(dir / "cut.m2v", dir / "cut.gray", 352, 288).size());
  ASSERT_GT(held, 10);
  ASSERT_LT(held, 40);
  writeproject(dir / "cut.d2v", {dir / "cut.m2v"}, 60);
  writeproject(dir / "whole.d2v", {dir / "whole.m2v"}, 60);
  std::ofstream(dir / "cut.avs") << "MPEG2Source(\"cut.d2v\")\n";
  std::ofstream(dir / "whole.avs") << "MPEG2Source(\"whole.d2v\")\n";
  const std::string note = "the project lists 60 pictures, its streams hold only " + std::to_string(held);
  const struct {
    const char* input;
    std::string note;  // the ERROR note, empty for none
  } inputs[] = {
      {"cut.d2v", note},
      {"whole.d2v", ""},
      {"cut.avs", "MPEG2Source: \"cut.d2v\": " + note},
      {"whole.avs", ""},
  };
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.input);
    const bool cutshort = !c.note.empty();
    const fs::path out = dir / "out.m2v", log = dir / "run.log";
    fs::remove(log);
    const pid_t pid = startprogram({ostrelprogram, "-silent", "-ini", (dir / "QV.ini").string(), "-i",
                                    (dir / c.input).string(), "-o", out.string(), "-cq", "4", "-wait", "0", "-log",
                                    log.string()},
                                   dir / "stderr.txt");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitof(pid), cutshort ? 2 : 0) << filetext(dir / "stderr.txt");
    const std::string said = filetext(dir / "stderr.txt"), logged = filetext(log);
    if (cutshort) {
      EXPECT_NE(said.find("ERROR, " + c.note + "\n"), std::string::npos) << said;
      EXPECT_NE(logged.find("*** ERROR,   " + c.note + "\n"), std::string::npos) << logged;
    } else {
      EXPECT_EQ(said.find("the project lists"), std::string::npos) << said;
      EXPECT_EQ(logged.find("the project lists"), std::string::npos) << logged;
    }
    EXPECT_EQ(static_cast<int>(lumaframes(out, dir / "out.gray", 352, 288).size()), cutshort ? held : 60);
  }
}

// Control characters of a name reach the terminal escaped: the error line cannot retitle or clear
// it.
// Projects whose files are pieces of one stream, split where a size limit would split them: a
// transport stream between two packets inside a PES packet, a program stream inside a pack, an
// elementary stream in 300 equal pieces without an extension. The program ends normally with the
// stream it writes for the file the pieces were cut from.
TEST(ProgramRuns, ProjectsOfSplitStreamsEncodeAsTheWholeStream) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  fs::create_directory(dir / "db");
  std::ofstream(dir / "QV.ini") << "*DBPATH " << (dir / "db").string() << "\n";
  const std::string cif = "testsrc2=size=352x288:rate=25";
  ASSERT_NO_FATAL_FAILURE(makempeg2(dir / "whole.ts", cif, 60, "mpegts", false));
  ASSERT_NO_FATAL_FAILURE(makempeg2(dir / "whole.vob", cif, 60, "vob", false));
  ASSERT_NO_FATAL_FAILURE(makempeg2(dir / "whole.m2v", cif, 60, "mpeg2video", false));
  // Pieces of `whole` cut at the given offsets, named name000, name001, ...
  auto split = [&dir](const std::string& whole, const std::string& name, std::vector<std::size_t> cuts) {
    const std::string bytes = filetext(dir / whole);
    cuts.push_back(bytes.size());
    std::vector<fs::path> pieces;
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%03d", static_cast<int>(pieces.size()) % 1000);
      pieces.push_back(dir / (name + suffix));
      std::ofstream(pieces.back(), std::ios::binary) << bytes.substr(from, to - from);
      from = to;
    }
    writeproject(dir / (name + ".d2v"), pieces);
    writeproject(dir / (name + "whole.d2v"), {dir / whole});
  };
  const std::string ts = filetext(dir / "whole.ts");
  std::size_t tscut = ts.size() / 2 / 188 * 188;
  while (tscut + 188 < ts.size() && (ts[tscut + 1] & 0x40 || ((ts[tscut + 1] & 0x1F) << 8 | static_cast<uint8_t>(ts[tscut + 2])) != 0x100))
    tscut += 188;
  split("whole.ts", "ts", {tscut});
  split("whole.vob", "ps", {filetext(dir / "whole.vob").size() / 2 / 2048 * 2048 + 1001});
  const std::size_t es = filetext(dir / "whole.m2v").size();
  std::vector<std::size_t> equal;
  for (std::size_t k = 1; k < 300; ++k) equal.push_back(es * k / 300);
  split("whole.m2v", "es", equal);
  for (const char* name : {"ts", "ps", "es"}) {
    SCOPED_TRACE(name);
    std::string streams[2];
    for (int whole = 0; whole < 2; ++whole) {
      const std::string project = std::string(name) + (whole ? "whole.d2v" : ".d2v");
      const fs::path out = dir / "out.m2v";
      const pid_t pid = startprogram({ostrelprogram, "-silent", "-ini", (dir / "QV.ini").string(), "-i",
                                      (dir / project).string(), "-o", out.string(), "-cq", "4", "-nosmp", "-wait", "0"},
                                     dir / "stderr.txt");
      ASSERT_GT(pid, 0);
      EXPECT_EQ(exitof(pid), 0) << project << ": " << filetext(dir / "stderr.txt");
      streams[whole] = filetext(out);
    }
    EXPECT_FALSE(streams[0].empty());
    EXPECT_TRUE(streams[0] == streams[1]) << "the split project's stream differs from the whole file's";
  }
}

TEST(ProgramRuns, ControlCharactersOfANameAreEscapedOnTheErrorLine) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  const std::string name = (dir / "\x1b]0;pwned\x07\x1b[2J.avs").string();
  const pid_t pid = startprogram({ostrelprogram, "-silent", "-i", name, "-o", (dir / "out.m2v").string(), "-cq", "4", "-wait", "0"},
                          dir / "stderr.txt");
  EXPECT_EQ(exitof(pid), 1);
  const std::string said = filetext(dir / "stderr.txt");
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  EXPECT_EQ(said.find('\x07'), std::string::npos) << said;
  EXPECT_NE(said.find("ERROR, can't find input file, " + dir.string() + "\\x1B]0;pwned\\x07\\x1B[2J.avs: "
                      "No such file or directory"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace ostrel
