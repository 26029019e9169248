// The message queue of a user-interface thread and the messages the programs use.
//
// Any thread may post; only the owning thread takes messages. Posting never blocks for longer
// than it takes to append to the queue.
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

class msgqueue {
 public:
  void post(const message& m);
  void postquit(int value);

  // Waits for the next message; false when it is the quit message (the loop ends).
  bool get(message& m);

  // Messages waiting (for tests).
  std::size_t pending() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<message> q_;
};

}  // namespace ostrel
