#ifndef MAILSHELL_BASE_MSG_TABLE_H_
#define MAILSHELL_BASE_MSG_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

/// The message table of the open folder: where each message lies in the working copy and
/// its flags and dates. The folder loader fills it; every reading command works on it.
namespace zelk {

inline constexpr uint32_t PRINTED = 0x10;
inline constexpr uint32_t DELETE = 0x80;
inline constexpr uint32_t OLD = 0x100;
inline constexpr uint32_t UNREAD = 0x200;
inline constexpr uint32_t UPDATE_STATUS = 0x400;
inline constexpr uint32_t PRESERVE = 0x4000;
inline constexpr uint32_t FORWARD = 0x8000;
inline constexpr uint32_t REPLIED = 0x10000;
inline constexpr uint32_t SAVED = 0x40000;

/// The date held by a message that has no usable date at all.
inline constexpr const char* NO_DATE = "0000000000XXX";

/// One message of the open folder. Fields are ordered so that a record takes 88 bytes
/// besides its date strings: tables of a million messages are expected.
struct Msg {
  uint32_t m_flags = 0;
  int32_t m_lines = 0;   // lines, in pieces of at most 511 bytes, separator line included
  int64_t m_offset = 0;  // separator line's offset in the working copy (the folder when read-only)
  int64_t m_size = 0;
  std::string m_date_recv;  // internal date form
  std::string m_date_sent;
};

/// The table grows with the folder up to this many records; past it the loader warns,
/// drops the rest and makes the folder read-only. Tests lower it.
extern int msg_table_limit;
inline constexpr int kDefaultMsgTableLimit = 1000000;

/// msg[0 .. msg_cnt-1] are messages; msg[msg_cnt] holds the resume offset for new mail.
extern std::vector<Msg> msg;
extern int msg_cnt;
extern int current_msg;
extern int newest_msg;

}  // namespace zelk

#endif  // MAILSHELL_BASE_MSG_TABLE_H_
