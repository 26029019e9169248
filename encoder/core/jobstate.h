// The run control: the command word that drives the stages, the run state, the stage thread,
// the progress dialog and the flags that the dialog, the stages and the end of the run share.
//
// One jobstate exists per run (inside `encrun`). Words that several threads touch are atomics.
// `dlg`, `dialogrun`, the priorities and the processor count are set before any thread starts;
// `stagethread` and `pausestart` belong to the user-interface thread (the main thread of a silent
// run).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/dialog.h"
#include "platform/msgqueue.h"
#include "platform/threads.h"

namespace ostrel {

// Stage commands, stored by the stages and acted on by the message loop.
enum : int {
  cmd_none = 0,
  cmd_setup = 10,  // set-up, then the report of its result
  cmd_pass1 = 11,  // the first stage
  cmd_pass2 = 12,  // the second stage
  cmd_fatal = 98,  // a fatal file error: stop the workers, then end as 99
  cmd_end = 99,    // close the files, delete the temporary files, run the end routine
};

// Run states.
enum : int {
  run_going = 0,     // running
  run_finished = 1,  // the loop closes the run's files and quits
  run_showing = 2,   // a message, countdown or quit is under way
};

// The information line of the progress dialog.
inline constexpr int ctl_infoline = 1053;

// The controls of progress dialog 101 that the user works: the entry sets them up and the
// dialog's callbacks answer them (encoder/app/progressdlg.h); the pass loops enable, check or
// read some of them.
enum : int {
  ctl_previewoff = 1006,
  ctl_previewon = 1007,
  ctl_zoom = 1009,
  ctl_zoomstep = 1010,
  ctl_priorityname = 1022,
  ctl_prioritystep = 1024,
  ctl_poweroff = 1073,
  ctl_bufferview = 1075,
  ctl_quit = 30001,
  ctl_suspend = 30002,
  ctl_version = 30003,
};

struct jobstate {
  std::atomic<int> runstate{run_going};
  workthread stagethread;             // the stage that runs now: report, first, second or end
  msgqueue queue;                     // the user-interface thread's queue (the dialog's window)
  std::unique_ptr<dialog> dlg;        // progress dialog 101, in a dialog run
  bool dialogrun = false;             // true: dialog run; false: silent run
  std::atomic<bool> keepgoing{true};  // the frame readers stop reading when false
  std::atomic<bool> previewon{false}; // the encode loops draw the live preview
  std::atomic<int> zoom{1};           // preview size step 1..5
  std::atomic<bool> redraw{false};    // clear the preview box before the next drawing
  std::atomic<bool> bufview{false};   // the encode loops show the decoder-buffer bar
  std::atomic<bool> shutdown{false};  // power off after the end countdown
  std::atomic<float> pausedsecs{0.0f};  // seconds the stage thread was paused in this pass
  float pausestart = 0.0f;            // time of day when the last pause began
  int stageprio = prio_normal;        // the pass stage threads and their picture threads
  int reportprio = prio_abovenormal;  // the report thread and the end thread
  std::atomic<int> priorityclass{0};  // process priority step last set: 1 idle, 2 low, 3 normal, 4 high
  int nprocs = 0;                     // from "NUMBER_OF_PROCESSORS", 0 when unreadable
  // Where error lines are written as lines of their own: standard error in a silent run, and in a
  // dialog run whose standard error is no terminal, also while a window shows them; -1 in a dialog
  // run on a terminal, whose window or terminal echo shows them.
  int errorfd = -1;
  // A stop that asks no question: a signal during the set-up, a hang-up, a silent run's signal.
  std::atomic<int> stopsignal{0};
  std::atomic<bool> insetup{false};   // the set-up runs on the user-interface thread

  // The command word. Stages store the next command; a stored 98 (fatal file error) is sticky:
  // no later command of any stage, a further 98 included, replaces it or follows it, so the run
  // ends once, with the first error.
  int command() const { return command_.load(); }
  void storecommand(int cmd);
  // The message loop takes the command it acts on (the word becomes 0).
  void takecommand();
  // True once a fatal file error has stored 98.
  bool fatal() const { return fatal_.load(); }

  // Posts the empty wake-up message to the dialog's window (nothing in a silent run).
  void wake();
  // In a dialog run, sets the information line; nothing in a silent run.
  void showinfo(std::string_view text);

 private:
  std::mutex commandm_;  // orders the stores with the loop's take
  std::atomic<int> command_{cmd_none};
  std::atomic<bool> fatal_{false};
};

}  // namespace ostrel
