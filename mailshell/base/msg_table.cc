#include "mailshell/base/msg_table.h"

namespace zelk {

int msg_table_limit = kDefaultMsgTableLimit;
std::vector<Msg> msg(1);
int msg_cnt = 0;
int current_msg = 0;
int newest_msg = 0;

}  // namespace zelk
