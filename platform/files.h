// Files: direct-access files of numbered fixed-size records, and text files read and written
// line by line.
//
// Every write is checked: each call reports whether all its bytes reached the file, and close()
// reports a failure the system only shows at the end. Text reads accept LF and CR LF line ends.
// A file may be used from several threads; its operations are serialised.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

enum class openmode {
  read,       // text, read from the start; only a regular file opens
  create,     // text, written from the start (created or emptied)
  rewrite,    // text, written from the start (created when missing); emptied only by truncate()
  append,     // text, appended to (created when missing)
  direct,     // records, read and written (created when missing, kept when present)
  directnew,  // records, read and written, starting empty (created or emptied)
};

enum class readstatus { ok, end, error };

class file {
 public:
  file() = default;
  ~file();
  file(const file&) = delete;
  file& operator=(const file&) = delete;

  // Opens `name` (a file already open here is closed first). `reclen`: record length in bytes of
  // a direct-access file. False when the system refuses.
  bool open(const std::string& name, openmode mode, int reclen = 0);
  bool isopen() const;
  const std::string& name() const { return name_; }

  // Closes the file; false when the system reports an error (data may not have reached it).
  // Closing a file that is not open does nothing and succeeds.
  bool close();

  // Direct access: record `rec` (counted from 1) at byte offset (rec - 1) x reclen, 64-bit.
  // `data` holds exactly one record. A read is false when the record is not complete in the file.
  bool writerec(int64_t rec, std::span<const uint8_t> data);
  bool readrec(int64_t rec, std::span<uint8_t> data);
  // Direct access: `data` (any length) at byte offset `offset`, as the unpadded tail after the
  // last whole record.
  bool writeat(int64_t offset, std::span<const uint8_t> data);
  // Whether the open file can be written at chosen offsets (a regular file or a device such as
  // /dev/null; not a pipe, socket or terminal).
  bool seekable() const;

  // Empties a file opened to be written and writes on from its start; a device or pipe, which
  // holds nothing, is left as it is. False when the system refuses.
  bool truncate();
  // Ends a file opened to be written at its write position, so that what was written over an old
  // file's start is all it holds; a device or pipe is left as it is. False when the system refuses.
  bool truncatehere();
  // The name by which the open file is known from now on, after it was renamed.
  void renamed(const std::string& name);
  // What an open regular file holds, read from its start whatever the mode it was opened in;
  // empty for a device or pipe. False when the system refuses.
  bool contents(std::string& bytes) const;
  // Gives an open regular file the content `bytes` again (what contents() read before it was
  // written over); a device or pipe is left as it is. False when the system refuses.
  bool putback(std::string_view bytes);

  // Text: one line without its line end (LF or CR LF; the last line may lack it).
  readstatus readline(std::string& line);
  bool write(std::string_view text);      // the text as it is
  bool writeline(std::string_view text);  // the text and a line end

  // The system's error number of the last open or write that failed (0 when none did), for the
  // reason a message gives.
  int error() const;

 private:
  bool writeall(std::string_view bytes);  // under m_
  // Ends a regular file at its write position (here) or empties it and writes on from its start.
  bool cut(bool here);

  mutable std::mutex m_;
  int fd_ = -1;
  int reclen_ = 0;
  std::string name_;
  std::string inbuf_;       // text read ahead, from inpos_
  std::size_t inpos_ = 0;
  bool ineof_ = false;
  int err_ = 0;             // under m_
};

// An advisory exclusive lock (flock) on a named regular file, held from take() until release(),
// removeheld() or the end of the object. Open files of any process that take the same lock on the
// same file exclude each other; the lock goes with the process when it ends.
class filelock {
 public:
  enum class status {
    taken,    // the lock is held, and the name still names the locked file
    busy,     // another open file holds the lock
    absent,   // there is no such file (and it was not to be created)
    refused,  // not a regular file, or the system refuses to open or create it
  };

  filelock() = default;
  ~filelock() { release(); }
  filelock(const filelock&) = delete;
  filelock& operator=(const filelock&) = delete;
  // The lock goes over with its file; a lock held before by the one assigned to is released.
  filelock(filelock&& other) noexcept;
  filelock& operator=(filelock&& other) noexcept;

  // Opens `name` (creating it when missing and `create`) and takes its lock without waiting.
  // Nothing of an existing file is changed. A file that its holder removed between this open and
  // this lock is not taken; the name is tried again. A file made here whose lock cannot be taken
  // is removed again only where the system refuses the lock and the file is still empty; one whose
  // lock is busy is another opener's, who holds it, and stays.
  status take(const std::string& name, bool create);
  // Makes the new file `name`, where nothing may be yet (not even a link), and takes its lock: a
  // file that no one else can have written. `refused` with error() EEXIST when the name is taken.
  // The file is this holder's until renameheld() gives it its place: when the holder releases it
  // (or ends) before that, it is removed again. When its lock cannot be taken it goes or stays as
  // a file made by take() does: removed where the system refuses the lock and it is still empty,
  // kept where another opener holds the lock (`busy`).
  status takenew(const std::string& name);
  bool held() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  // Whether the held file was made by take() (through a link to a missing file: the file the
  // link leads to).
  bool created() const { return fd_ >= 0 && created_; }
  // Whether `name` reaches the held file (by identity, whatever name or link).
  bool holds(const std::string& name) const;
  // The descriptor by which the lock is held (-1 when none), so that a list of the process's
  // open files can leave the locks out.
  int descriptor() const { return fd_; }

  // Removes the locked file while the lock is still held, so that no other holder's file of the
  // same name can be hit, then releases the lock. False when nothing is held or the removal failed.
  bool removeheld();
  // Gives the held file the name `to`, in one step replacing what that name held (a link itself,
  // never the file it leads to), and holds it on under that name. False, with the system's reason
  // in error(), when the system refuses; the file then keeps its name.
  bool renameheld(const std::string& to);
  // Removes the held file when take() made it and it still holds no byte, by the name it was
  // made at (for a link to a missing file, the file made, never the link), then releases the
  // lock in any case. True when the file was removed.
  bool removecreated();
  // Releases the lock; a file made by takenew() that was not renamed into place is removed first.
  void release();
  // The size in bytes of the locked file; -1 when nothing is held.
  int64_t bytes() const;
  // The system's error number behind the last `refused` or failed rename (0 when none).
  int error() const { return err_; }

 private:
  static status lockopened(int fd, int& err);

  int fd_ = -1;
  int err_ = 0;
  bool created_ = false;
  bool unplaced_ = false;  // made by takenew() and not yet renamed into place
  std::string name_;
  std::string madeat_;  // where a created file was made, after links
};

// Makes a new file beside `name`, in its folder, under a name of its own
// ("<name>.tmp<process>-<n>"), held by `lock` (takenew: removed again unless it is renamed into
// place); false when none can be made there, or when another opener took the lock of the one made
// (that file is left to it).
bool makebeside(const std::string& name, filelock& lock);

// What `name` is to a file written at chosen positions: nothing yet, or a file or device that can
// be written so (`positioned`); a folder; a pipe or socket, which take writes only in turn.
enum class outkind { positioned, folder, pipe };
outkind outputkind(const std::string& name);

// Writes all of `bytes` to a file descriptor; false when the system takes them not all.
bool writefd(int fd, std::string_view bytes);

// Gives the file `name` the content `bytes` whole or not at all: the bytes go to a new file of a
// temporary name in the same folder, which is flushed to the disk and then renamed over `name`
// (for a link, over the file it leads to). When anything fails the temporary file is deleted and
// the old file, if any, keeps its content; false with a short reason in `why` (for a want of
// descriptors, with the numbers: "Too many open files (writing it needs one open file beside the 13
// the program holds open, over the limit of open files, 13)"). A new file gets the
// usual permissions (0666 less the umask), a replaced one keeps its own. `created`, when given,
// tells whether the temporary file was made, so that a caller can tell a file that could not be
// opened from one that could not be written.
bool replacefile(const std::string& name, std::string_view bytes, std::string& why, bool* created = nullptr);

// Whether the name `name` (of a file, or of a link) can be given to another file of its folder in
// one step (a rename over it): not where the file or its folder is immutable or append-only, nor
// in a folder of shared files (sticky) where neither the file nor the folder is the user's, nor
// where the name is a mount point (a file mounted over it).
bool replaceablename(const std::string& name);

// True when a file (or folder) of that name exists.
bool fileexists(const std::string& name);

// Deletes a file; true when it was deleted.
bool removefile(const std::string& name);

// Deletes `name` only when it names a regular file (for a link to one, the link); a device, pipe,
// socket or folder of that name is never touched. True when it was deleted.
bool removeregular(const std::string& name);

// The identity of a file (device and inode), the same for every name and link that reaches it.
struct fileid {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const fileid&) const = default;
};

// The identity of the regular file that `name` reaches after links; false when it names none.
bool regularid(const std::string& name, fileid& id);

// The identities of the regular files this process has open now (the files the frame servers
// read, the run's own files, standard input, output and error when they are files), but for
// the descriptors in `skip`.
std::vector<fileid> openregularids(std::span<const int> skip = {});

// The identities of the regular files mapped into this process: the program, the libraries it
// loaded (the frame servers and the adaptive-matrix library among them).
std::vector<fileid> mappedregularids();

// The absolute name that `name` reaches once every link on its way is followed, also where the
// last link leads to a file that does not exist (yet): two names that reach the same place give
// the same text. `links`, when given, receives the absolute name of each link passed.
std::string followlinks(const std::string& name, std::vector<std::string>* links = nullptr);

// Why a file `name` could not be opened or created, from the system's error number `err`: the
// error's text, or what is wrong with the name itself ("no file name given", "there is no folder
// /x/", "/x/y is a folder", "the folder /x/ cannot be written (...)"); for a want of descriptors,
// what the open needs beside the files the program holds, and the limit ("Too many open files
// (opening it needs one open file beside the 6 the program holds open, over the limit of open
// files, 6)").
std::string openfailure(const std::string& name, int err);

// Size in bytes of a regular file; -1 when there is none of that name.
int64_t filebytes(const std::string& name);

}  // namespace ostrel
