#ifndef MAILSHELL_BASE_ADDRESSES_H_
#define MAILSHELL_BASE_ADDRESSES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailshell/base/command.h"

/// Address lists as zelk keeps them (plain text, comma- or blank-separated, each address
/// with an optional name): the parser, bang paths, the canonical "a, b, c" form and the
/// removal of the user's own addresses. Used by summaries, replies and sending.
namespace zelk {

/// Parses the address that starts at list[pos] (leading white space skipped). Fills
/// `name` (display name or comment, "" when none) and `addr` (the bare address) when
/// given, and returns the position just after it: the callers skip commas and white
/// space from there to the next address. npos for an empty rest or a malformed address
/// (reported).
size_t parse_address(std::string_view list, size_t pos, std::string* name, std::string* addr);

/// The UUCP bang-path form of an address (user@host -> host!user); "" when an angle
/// bracket is left open.
std::string bang_path(std::string_view addr);

/// The addresses as written, joined by ", ", kept shorter than 510 characters (what does
/// not fit is dropped).
std::string normalize_addrs(std::string_view list);

/// The list without the user's own addresses: the login name itself, paths ending in an
/// alternate, and paths through one of the local host names to the login name.
std::string take_me_off(std::string_view list);

/// The bare addresses only, joined by ", ".
std::string strip_addrs(std::string_view list);

/// The list with every alias replaced by its addresses (recursively); nullopt after a
/// reported failure (too deep, too long).
std::optional<std::string> expand_aliases(std::string_view list);

/// Drops repeated addresses: To keeps the first of each, Cc loses those already in To.
void rm_redundant_addrs(std::string& to, std::string& cc);

/// Shortens the paths of a list (local hosts, loops, known hosts, domain_route), each
/// prefixed by `route` and "!" when given; at most `limit` characters, lost addresses
/// reported.
void optimize_route(std::string& list, size_t limit, const std::optional<std::string>& route);

/// Routes a reply's lists: with a route each address is prefixed by it; with an empty
/// route (auto_route without value) the rest follow the first To address's path.
void route_addresses(std::string& to, std::string& cc, const std::optional<std::string>& route);

/// The canonical form broken into header lines ("\n\t" before an address that would
/// reach `width`).
std::string wrap_list(std::string_view list, int width);

/// The alternates (other names of the user), each stored reversed so that a path can be
/// matched by its end: "*", or the reverse of "host!login" or of a full path.
extern std::vector<std::string> alternates;

/// alternates, alts: sets the alternates from the words, or lists them.
int alts(Argv& argv, MsgList& list);
/// The alternates as the command lists them, each followed by a blank ("" when none).
std::string alternates_listing();

}  // namespace zelk

#endif  // MAILSHELL_BASE_ADDRESSES_H_
