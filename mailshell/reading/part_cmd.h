#ifndef MAILSHELL_READING_PART_CMD_H_
#define MAILSHELL_READING_PART_CMD_H_

#include "mailshell/base/command.h"

/// The part command: lists the MIME parts of messages, or saves one part, decoded, to a
/// file.
namespace zelk {

/// part [msg_list]: the parts of each message (the current one without a list).
/// part number file [msg_list]: part `number` of the first message of the list (the
/// current one without a list) written decoded to `file`, which must not exist yet.
int part_cmd(Argv& argv, MsgList& list);

}  // namespace zelk

#endif  // MAILSHELL_READING_PART_CMD_H_
