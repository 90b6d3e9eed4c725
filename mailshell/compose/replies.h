#ifndef MAILSHELL_COMPOSE_REPLIES_H_
#define MAILSHELL_COMPOSE_REPLIES_H_

#include <optional>
#include <string>
#include <vector>

/// What reply mode adds to a letter: the recipients from the answered messages, their
/// routing, and In-Reply-To. The reply commands themselves run `mail` in reply mode.
namespace zelk {

/// Fills letter.hdr_to, hdr_cc (with `all`) and hdr_in_reply_to from the messages
/// `msgs` (table indexes, in order; the current message is the first), routed by
/// `route` (mail -r) or `auto_route`. Addresses taken from the messages never name a
/// file, a folder, a command or an option of the delivery command.
void fill_reply_headers(const std::vector<int>& msgs, bool all,
                        const std::optional<std::string>& route);

}  // namespace zelk

#endif  // MAILSHELL_COMPOSE_REPLIES_H_
