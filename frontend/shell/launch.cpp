#include "frontend/shell/launch.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>

#include "framesource/framesrc.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/openinput.h"
#include "frontend/shell/writeini.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace ostrel {

// The encoder while it runs: the process and the helper thread that waits for its end, so that
// the user-interface thread never blocks. The helper marks the end and wakes the message loop.
struct encoderrun {
  struct shared {
    std::unique_ptr<childprocess> child;
    std::atomic<bool> ended{false};
  };
  std::shared_ptr<shared> sh = std::make_shared<shared>();
  workthread waiter;

  ~encoderrun() {
    if (!waiter) return;
    waiter.stop();
    waiter.waitfor(2000);  // it looks for the request every 100 ms
  }
};

namespace {

constexpr const char* librarycopy = "DGDecode.dll";

// Mends what the encode left: the library copy goes, a script input is opened again, the preview
// starts at the first frame. A project opened itself stays open; what its streams lack is told
// again after the report of the encode's end, as a script opened again tells it.
void afterrun(guirun& g) {
  removelibrary(g.paths);
  if (g.state.isavs) {
    reopenavs(g);
  } else if (g.state.isd2v && g.flags.inputopen) {
    if (const std::string lacks = mpgwarning(); !lacks.empty()) infomsg(g, ", WARNING, " + lacks, true);
  }
  g.video.curframe = 0;
}

// While the encoder runs the window is hidden and nothing the user does reaches the program.
void blockwindow(guirun& g, bool on) {
  if (g.dlg.main) g.dlg.main->blockuser(on);
  for (auto& page : g.dlg.pages) {
    if (page) page->blockuser(on);
  }
  if (g.dlg.main) g.dlg.main->setshowcmd(on ? 0 : 1);
}

void finishlaunch(guirun& g) {
  const int code = g.encoder->sh->child->exitcode();
  g.encoder.reset();
  blockwindow(g, false);
  infomsg(g, encodermessage(code), false);
  afterrun(g);
}

void about(guirun& g) {
  msgbox(g.dlg.main.get(),
         "Pavlune 026, the front-end of Ostrel, an MPEG-2 video encoder (release 026) by the Ostrel "
         "developers.\n\nHome page: the project's repository, where its README walks through an encode.",
         "Pavlune 026", mb_ok | mb_iconinfo | mb_foreground);
}

}  // namespace

bool encoding(const guirun& g) { return g.encoder != nullptr; }

std::string encodermessage(int exitcode) {
  if (exitcode == 0) return " encoding finished";
  if (exitcode == 2) return " encoding finished, WARNING, encoder reported errors (exit code 2)";
  if (exitcode < 0) return " encoding failed, ERROR, the encoder ended without an exit code";
  return " encoding failed, ERROR, encoder exit code " + std::to_string(exitcode);
}

std::vector<std::string> encoderargs(const guipaths& p) {
  std::vector<std::string> args{p.encpath};
  if (p.defini != p.progdir + "QV.ini") {
    args.push_back("-ini");
    args.push_back(p.defini);
  }
  return args;
}

void placelibrary(const guipaths& p) {
  const std::string copy = p.progdir + librarycopy;
  if (fileexists(copy) && !launchcopy(copy, p.dgdir)) return;
  removeregular(copy);
  std::error_code ec;
  std::filesystem::copy_file(p.dgdll, copy, std::filesystem::copy_options::overwrite_existing, ec);
}

void removelibrary(const guipaths& p) {
  const std::string copy = p.progdir + librarycopy;
  if (launchcopy(copy, p.dgdir)) removeregular(copy);
}

void enclaunch(guirun& g) {
  if (g.encoder) return;  // one encode at a time
  if (g.state.scanning) {
    infomsg(g, " can't start encode while scene change detection scan is running", false);
    return;
  }
  if (!g.paths.outname.empty() && fileexists(g.paths.outname) &&
      msgbox(g.dlg.main.get(), "m2v output file already exists, OVERWRITE ?", "QV message",
             mb_yesno | mb_iconwarning | mb_foreground) == idno) {
    infomsg(g, " please rename outputfile", false);
    return;
  }
  if (g.state.d2vversion > 0) {
    placelibrary(g.paths);
    sysclock().sleep(500);
  }
  writeini(g, 1);
  if (!g.flags.iniwritten) {
    infomsg(g, ", can't start encode...", true);
    removelibrary(g.paths);
    return;
  }
  if (!fileexists(g.paths.encpath)) {
    infomsg(g, " encoder " + g.paths.encpath + " NOT found", false);
    removelibrary(g.paths);
    return;
  }
  // The encoder opens the script with its own frame server.
  if (g.state.isavs) {
    avsfree();
    g.state.avsloaded = false;
  }
  sysclock().sleep(100);

  auto run = std::make_shared<encoderrun>();
  run->sh->child = childprocess::start(g.paths.encpath, encoderargs(g.paths));
  if (!run->sh->child) {
    infomsg(g, " failed to start encoding, can't create process", false);
    afterrun(g);
    return;
  }
  run->waiter = workthread::create([sh = run->sh, q = &g.queue] {
    while (!sh->child->waitfor(100)) {
      if (!safepoint()) return;
    }
    sh->ended = true;
    q->post(message{});
  });
  blockwindow(g, true);
  if (!run->waiter) {
    // No thread to spare: the end is awaited here.
    run->sh->child->waitfor(-1);
    g.encoder = run;
    finishlaunch(g);
    return;
  }
  g.encoder = std::move(run);
  g.encoder->waiter.resume();
}

bool launchfilter(guirun& g, const message&) {
  if (!g.encoder) return false;
  if (g.encoder->sh->ended) finishlaunch(g);
  return true;
}

void mainbuttons(guirun& g, dialog&, int id, dlgevent) {
  switch (id) {
    case 1003: enclaunch(g); break;
    case 1004:
      if (g.routines) quitgui(g, *g.routines);
      break;
    case 1002: about(g); break;
    default: break;
  }
}

}  // namespace ostrel
