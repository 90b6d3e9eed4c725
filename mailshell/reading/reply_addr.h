#ifndef MAILSHELL_READING_REPLY_ADDR_H_
#define MAILSHELL_READING_REPLY_ADDR_H_

#include <string>

/// Who a reply to a message goes to: the header named by reply_to_hdr, else Reply-To,
/// From, Return-Path, else the separator line's sender. Summaries use it as the author
/// of a message without a From header. The reply commands, subjects and Cc lists are
/// still to come here.
namespace zelk {

/// The reply address list of message n (table index); with `all` the recipients are
/// added as for a reply to all. "" when the message names no sender at all.
std::string reply_address(int n, bool all);

}  // namespace zelk

#endif  // MAILSHELL_READING_REPLY_ADDR_H_
