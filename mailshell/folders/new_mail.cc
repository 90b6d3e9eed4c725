#include "mailshell/folders/new_mail.h"

#include <fcntl.h>

#include <cstdio>
#include <string>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_load.h"
#include "mailshell/folders/folder_update.h"
#include "mailshell/base/msg_table.h"
#include "platform/fs.h"

namespace zelk {

NewMailHooks new_mail_hooks;
int64_t recorded_spool_size = -1;

namespace {

bool quiet_newmail() { return var_lists_word("quiet", "newmail"); }

}  // namespace

void new_mail_notice() {
  const bool quiet = quiet_newmail();
  if (msg_cnt == newest_msg) return;
  if (msg_cnt < newest_msg) {
    newest_msg = msg_cnt;
    if (new_mail_hooks.print_folder_status) new_mail_hooks.print_folder_status();
    return;
  }
  std::string text;
  if (!quiet) {
    char buf[64];
    if (msg_cnt - newest_msg > 1)
      std::snprintf(buf, sizeof buf, "(#%d thru #%d)\n", newest_msg + 1, msg_cnt);
    else
      std::snprintf(buf, sizeof buf, "(#%d) ", msg_cnt);
    text = std::string("New mail ") + buf;
    for (int i = newest_msg; i < msg_cnt; ++i) {
      std::string line = new_mail_hooks.summary_line ? new_mail_hooks.summary_line(i) : "";
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      std::string add = " " + (line.size() > 9 ? line.substr(9) : std::string()) + "\n";
      if (text.size() + add.size() >= 507) {
        text += "...\n";
        break;
      }
      text += add;
    }
  }
  newest_msg = msg_cnt;
  if (!quiet) print_text(visible(text));
}

NewMailResult load_new_mail() {
  // Something that is no regular file in the folder's place holds no mail to load, and
  // taking its size for a shrunken mailbox would throw the table away.
  const platform::FileInfo fi = platform::stat_or_missing(cur_folder);
  if (fi.exists && !fi.is_regular) {
    print("\"%s\" is not a regular file; no new mail loaded.\n", cur_folder.c_str());
    return kChanged;
  }
  const bool is_spool = cur_folder == spool_path;
  bool reinit = false;
  const bool shrank = is_spool && recorded_spool_size >= 0 && spool_size < recorded_spool_size;
  // Another program rewrote it: what is past the old end is no continuation of the table.
  if (shrank || !folder_begins_as_read(cur_folder)) {
    print("Someone changed \"%s\"!  Reinitializing...\n", cur_folder.c_str());
    if (folder_needs_rewrite()) {
      // Our own failed write-back is all the working copy has left of some messages:
      // keep them and read on from what is there now.
      set_resume_offset(spool_size);
      return kChanged;
    }
    if (isoff(glob_flags, READ_ONLY)) {
      int fd = platform::open_fd(tempfile, O_WRONLY | O_TRUNC, nullptr);
      platform::close_fd(fd);
    }
    clear_msg_table();
    current_msg = 0;
    reinit = true;
  }
  const int before = msg_cnt;
  int r = load_folder(cur_folder, MODE_LOAD, static_cast<MsgList*>(nullptr));
  // The rest of a letter whose start was read already: it joins that letter, and what
  // follows it loads as usual.
  const bool joined = r == 0 && msg_cnt == before && !reinit && join_unread_tail();
  if (joined)
    r = resume_offset() < platform::stat_or_missing(cur_folder).size
            ? load_folder(cur_folder, MODE_LOAD, static_cast<MsgList*>(nullptr))
            : 1;
  if (r < 0) {
    // Busy or unreadable just now: look again at the next check instead of never.
    folder_size_seen = -1;
    return kChanged;
  }
  // What was read is what was seen: mail that came in between the size check and the
  // load is counted in, so it is neither read twice nor taken for a broken folder.
  if (r == 1) folder_size_seen = resume_offset();
  // The loader has said what it left out of a full table; the folder is not broken.
  if (r == 1 && msg_cnt == before && msg_table_full()) return kChanged;
  if (msg_cnt == before && !joined && !(reinit && r == 1)) {
    // The text stays in the file past what was read: the update reads it again or
    // refuses, so no rewrite is due for it.
    print("Can't load new mail: \"%s\" may be corrupted!\n", cur_folder.c_str());
    return kChanged;
  }
  if (msg_cnt == before && joined) return kChanged;
  if (spool_size == recorded_spool_size && !reinit) return kChanged;
  if (msg_cnt < newest_msg) turnoff(glob_flags, NEW_MAIL);
  else turnon(glob_flags, NEW_MAIL);
  if (current_msg < 0) current_msg = 0;
  const bool announced = msg_cnt > newest_msg;
  new_mail_notice();
  return announced ? kNewMessages : reinit ? kReread : kChanged;
}

int check_new_mail() {
  int result = 0;
  if (!folder_changed()) {
    turnoff(glob_flags, NEW_MAIL);
  } else {
    load_new_mail();
    result = 1;
  }
  if (recorded_spool_size != -1 && cur_folder != spool_path && spool_size > recorded_spool_size) {
    print("You have new mail in your system mailbox.\n");
    result = -1;
  }
  recorded_spool_size = spool_size;
  start_copy_writeback();
  return result;
}

}  // namespace zelk
