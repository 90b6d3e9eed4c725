#ifndef MAILSHELL_COMPOSE_REPLY_CMDS_H_
#define MAILSHELL_COMPOSE_REPLY_CMDS_H_

#include "mailshell/base/command.h"

/// The reply commands: they pick the messages to answer and run the mail command in
/// reply mode; the answered messages are marked REPLIED once the letter is handed over.
namespace zelk {

/// reply, r, respond, replysender (to the sender); replyall, R (to everyone).
int respond(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_REPLY_CMDS_H_
