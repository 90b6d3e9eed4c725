#ifndef MAILSHELL_COMPOSE_SEND_OUTPUTS_H_
#define MAILSHELL_COMPOSE_SEND_OUTPUTS_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

/// Where one letter goes while it is handed over: the delivery command's input (slot 0)
/// and the record files, pipe recipients and log after it. send_letter fills and closes
/// the list; write_headers writes the header block to it.
namespace zelk {

/// Files and pipes a letter may go to besides the delivery command.
inline constexpr size_t kMaxExtraOutputs = 19;

struct Output {
  enum Kind { kNone, kDelivery, kScreen, kFile, kPipe };
  Kind kind = kNone;
  std::string name;  // a file's path; a pipe's command
  std::FILE* fp = nullptr;
  bool log = false;  // the log gets the header block only
};

/// Slot 0 is the delivery command (kNone when only files and pipes get the letter).
/// Whatever is still open when the list ends is closed without running any command: a
/// letter that did not reach the end of its hand-off never goes out half written.
class OutputList {
 public:
  OutputList() : slots_(1) {}
  ~OutputList();
  OutputList(const OutputList&) = delete;
  OutputList& operator=(const OutputList&) = delete;

  /// The delivery program adds no From or Date line of its own (the default mdrop), so
  /// the letter brings them; a program the user names (an MTA) adds its own.
  bool bare_delivery = false;

  std::vector<Output>& slots() { return slots_; }
  Output& delivery() { return slots_[0]; }
  size_t extra() const { return slots_.size() - 1; }

  /// Adds a file (a path) or a pipe ("|command") not yet opened; false after "No open
  /// space for %s" when all extra slots are taken.
  bool add(const std::string& name, bool log = false);
  /// Opens every extra slot, dropping those that cannot be opened (reported).
  void open_extra();
  /// Closes slot `i` (a file gets its last newline) and takes it out of the list.
  /// Returns what closing it reported: 0, or the pipe command's status.
  int close(size_t i);
  /// Drops slot `i` without running anything.
  void drop(size_t i);

 private:
  // Slot 0 stays, emptied: it is always the delivery command's.
  void forget(size_t i);

  std::vector<Output> slots_;
};

/// "From: login@host (Real Name)\n", "Resent-" before it for a forward.
std::string default_from_line(bool resent);
/// The separator line that opens a letter in a folder, now.
std::string separator_line();

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_SEND_OUTPUTS_H_
