/*
 * Manages the streams one letter is written to, and builds the default From line and the mailbox
 * separator. Slot 0 is the main output and stays in place; extra files and pipes follow it. add
 * only records a name, open_extra opens the recorded ones and removes those that fail, close
 * finishes an output normally, and drop abandons it, as the destructor does for whatever is left.
 */
#include "mailshell/compose/send_outputs.h"

#include "mailshell/base/dates.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/pipes.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/file_names.h"
#include "mailshell/folders/folder_lock.h"
#include "platform/clock.h"

namespace zelk {

// Extra slots go from the last to the first, so no erase shifts another; slot 0 is only emptied,
// hence the separate call.
OutputList::~OutputList() {
  while (slots_.size() > 1) drop(slots_.size() - 1);
  drop(0);
}

bool OutputList::add(const std::string& name, bool log) {
  if (extra() >= kMaxExtraOutputs) {
    print("No open space for %s\n", name.c_str());
    return false;
  }
  Output o;
  // "|lpr" becomes a pipe to "lpr"; a name without the bar is a file.
  o.kind = name[0] == '|' ? Output::kPipe : Output::kFile;
  o.name = o.kind == Output::kPipe ? name.substr(1) : name;
  o.log = log;
  slots_.push_back(o);
  return true;
}

void OutputList::open_extra() {
  if (debug >= 1 && extra() > 0) {
    print("opening");
    for (size_t i = 1; i < slots_.size(); ++i) print(" %s", slots_[i].name.c_str());
    print("\n");
  }
  for (size_t i = 1; i < slots_.size();) {
    Output& o = slots_[i];
    o.fp = open_file(o.name, o.kind == Output::kPipe, o.kind == Output::kFile);
    if (o.fp) {
      ++i;
      continue;
    }
    if (debug >= 1) print("Failed to open %s\n", o.name.c_str());
    // Removing slot i moves the next one into its place, so `i` advances only after a successful
    // open. `o` must not be used after this.
    forget(i);
  }
}

// Returns the pipe's result, or 0 for other kinds; a file that fails to close only brings a
// warning. Closing an extra slot shifts the later ones down.
int OutputList::close(size_t i) {
  Output o = slots_[i];
  int result = 0;
  switch (o.kind) {
    case Output::kFile:
      // The empty line separates this letter from the next one appended to the same mailbox file.
      std::fputc('\n', o.fp);
      if (close_locked(o.name, o.fp) != 0) error("Warning: Close failed: %s", o.name.c_str());
      break;
    case Output::kPipe:
    case Output::kDelivery:
      result = pipe_close(o.fp);
      break;
    case Output::kScreen:
      std::fflush(o.fp);
      break;
    case Output::kNone:
      break;
  }
  forget(i);
  return result;
}

void OutputList::forget(size_t i) {
  if (i == 0)
    slots_[0] = Output();
  else
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
}

// Unlike close, adds no final line and reports no result.
void OutputList::drop(size_t i) {
  Output& o = slots_[i];
  if (o.fp && o.kind == Output::kFile) close_locked(o.name, o.fp);
  if (o.fp && (o.kind == Output::kPipe || o.kind == Output::kDelivery)) pipe_discard(o.fp);
  forget(i);
}

std::string default_from_line(bool resent) {
  std::string line = resent ? "Resent-From: " : "From: ";
  line += login_name;
  if (!host_names.empty() && !host_names[0].empty()) line += "@" + host_names[0];
  // The first non-empty variable wins, so `realname` goes before `name`.
  for (const char* v : {"realname", "name"}) {
    if (var_nonempty(v)) {
      line += " (" + *get_variable(v) + ")";
      break;
    }
  }
  return line + "\n";
}

std::string separator_line() {
  return "From " + login_name + " " + ctime_of(std::to_string(platform::clock().now()));
}

}  // namespace zelk
