#ifndef MAILSHELL_READING_REPLY_ADDR_H_
#define MAILSHELL_READING_REPLY_ADDR_H_

#include <optional>
#include <string>

/// Who a reply to a message goes to: the header named by reply_to_hdr, else Reply-To,
/// From, Return-Path, else the separator line's sender. Summaries use it as the author
/// of a message without a From header. Every address these give is inert (see
/// inert_addrs): mail never decides that a reply goes to a file, folder or command.
namespace zelk {

/// The reply address list of message n (table index); with `all` the recipients are
/// added as for a reply to all. "" when the message names no sender at all.
std::string reply_address(int n, bool all);

/// "Re: " and the subject of message n (unchanged when it begins with "Re:" in any
/// case); nullopt when it has no Subject header.
std::optional<std::string> reply_subject(int n);

/// The Cc header of message n for a reply to all, normalised and without the user's own
/// addresses unless `metoo`; nullopt when it has none.
std::optional<std::string> reply_cc(int n);

}  // namespace zelk

#endif  // MAILSHELL_READING_REPLY_ADDR_H_
