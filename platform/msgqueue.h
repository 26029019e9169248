// The message queue of a user-interface thread and the messages the programs use.
//
// Any thread may post; only the owning thread takes messages. Posting never blocks for longer
// than it takes to append to the queue (and to wake the window system's loop, see msgpump).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace ostrel {

enum class msgkind {
  null,     // empty wake-up message (WM_NULL): the loop looks at its state words again
  command,  // a command of the window (WM_COMMAND); `id` is the command, e.g. idcancel
  control,  // a user's action on a dialog control, for the dialog's message filter
  quit,     // ends the message loop (WM_QUIT); `value` is the exit value
  mousedown,  // a mouse button pressed in a window (WM_LBUTTONDOWN); `target` is its dialog
};

// Command identifiers and message-box answers.
inline constexpr int idok = 1;
inline constexpr int idcancel = 2;
inline constexpr int idyes = 6;
inline constexpr int idno = 7;

struct message {
  msgkind kind = msgkind::null;
  int id = 0;                      // command or control identifier
  int event = 0;                   // control messages: the dlgevent
  int value = 0;                   // quit messages: the exit value
  const void* target = nullptr;    // control messages: the dialog they belong to
};

// A window system's own event loop on the queue's thread. While the thread waits for a message
// it serves its windows through the pump, as a message loop that dispatches window messages
// would; a post wakes the pump so that the waiting thread sees the message.
class msgpump {
 public:
  virtual ~msgpump() = default;
  // Owner thread: handles the window system's events, waiting until at least one arrives or
  // wake() was called since the previous wait.
  virtual void wait() = 0;
  // Any thread: ends the current or the next wait. Must not block and must not call back into
  // the queue.
  virtual void wake() = 0;
  // Owner thread: brings the windows up to what the program wrote and paints them, without
  // waiting and without taking the user's input.
  virtual void paint() {}
};

class msgqueue {
 public:
  void post(const message& m);
  void postquit(int value);

  // Waits for the next message; false when it is the quit message (the loop ends).
  bool get(message& m);

  // Owner thread: lets the pump paint the windows now (see msgpump::paint), for a text that must
  // show before the thread blocks; nothing without a pump.
  void paint();

  // Messages waiting (for tests).
  std::size_t pending() const;

  // Owner thread: from now on get() waits through `p` (nullptr: a plain wait again). The pump
  // must outlive its use: set nullptr before destroying it.
  void setpump(msgpump* p);

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<message> q_;
  msgpump* pump_ = nullptr;  // under m_
};

}  // namespace ostrel
