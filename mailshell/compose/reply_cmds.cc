/*
 * Turns a reply command into a do_mail run in reply mode, first taking the message list off the
 * front of the arguments, and marks the listed messages as answered only if the letter was sent.
 */
#include "mailshell/compose/reply_cmds.h"

#include <span>

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/compose/compose.h"

namespace zelk {

int respond(Argv& argv, MsgList& list) {
  if (argv.size() > 1 && argv[1] == "-?") return command_help("respond");
  const MsgList saved = list;
  int used = get_msg_list(std::span<const std::string>(argv).subspan(1), list);
  if (used < 0) return -1;
  const int first = list.next(0);
  if (first < 0 || first >= msg_cnt) {
    list = saved;
    return -1;
  }
  current_msg = first;
  Argv mail_argv{argv[0] == "replyall" || argv[0] == "R" ? "R" : "r"};
  // With "reply 3 bob" and used at 1, do_mail gets "r bob".
  mail_argv.insert(mail_argv.end(), argv.begin() + 1 + used, argv.end());
  int r = do_mail(mail_argv, list);
  if (r == 0 && letter_was_sent()) {
    for (int n = list.next(0); n >= 0 && n < msg_cnt; n = list.next(n + 1)) {
      // Skipped so that DO_UPDATE is turned on only by a real change.
      if (msg[n].m_flags & REPLIED) continue;
      msg[n].m_flags |= REPLIED;
      turnon(glob_flags, DO_UPDATE);
    }
  }
  list = saved;
  return r;
}

}  // namespace zelk
