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

/// The most characters an alias expansion or a routed list may hold.
inline constexpr size_t kMaxExpansion = 512;
/// A normalised list stays shorter than this.
inline constexpr size_t kNormalizedRoom = 510;
/// The depth at which alias expansion gives up (an alias that names itself).
inline constexpr int kMaxAliasDepth = 30;

/// Parses the address that starts at list[pos] (leading white space skipped). Fills
/// `name` (display name or comment, "" when none) and `addr` (the bare address) when
/// given, and returns the position just after it: the callers skip commas and white
/// space from there to the next address. npos for an empty rest or a malformed address
/// (reported). A quoted local part ("a b"@x, or a quoted word alone) is the bare address;
/// a pipe recipient ("|command args") runs to the next comma.
size_t parse_address(std::string_view list, size_t pos, std::string* name, std::string* addr);

/// The end of the parenthesised comment or quoted string that opens at s[q] (a
/// backslash quotes the character after it); npos when it never closes.
size_t skip_group(std::string_view s, size_t q);

/// Words of a command line as one address list: joined by blanks, except that a pipe
/// recipient's word is kept apart from its neighbours by a comma.
std::string join_address_words(const std::vector<std::string>& words, size_t from = 0);

/// One address of a list: its text as written (trimmed), its bare part and its name.
struct AddressEntry {
  std::string text;
  std::string bare;
  std::string name;
};
/// The addresses of a list in order, up to a malformed one (reported by the parser).
std::vector<AddressEntry> split_addrs(std::string_view list);
/// The texts joined by ", ".
std::string join_addrs(const std::vector<AddressEntry>& addrs);

/// The UUCP bang-path form of an address (user@host -> host!user); "" when an angle
/// bracket is left open.
std::string bang_path(std::string_view addr);

/// The addresses as written, joined by ", ", shorter than kNormalizedRoom. Addresses
/// that do not fit (the first one that does not, and all after it) are left out and
/// named: in `lost` when given (the caller reports or refuses), else reported here
/// with report_lost.
std::string normalize_addrs(std::string_view list, std::string* lost = nullptr);
/// "Warning: address list truncated!" and "Lost addresses: <lost>".
void report_lost(const std::string& lost);

/// The list without the user's own addresses: the login name itself, paths ending in an
/// alternate, and paths through one of the local host names to the login name.
std::string take_me_off(std::string_view list);

/// The bare addresses only, joined by ", ".
std::string strip_addrs(std::string_view list);

/// The list with every alias replaced by its addresses (recursively), at most
/// kMaxExpansion characters; nullopt after a reported failure (too deep, too long) and
/// for an empty list while aliases exist.
std::optional<std::string> expand_aliases(std::string_view list);

/// Drops repeated addresses (compared by bang path, any case): To keeps the first of
/// each, Cc loses those already in To. Both lists come back in canonical form.
void rm_redundant_addrs(std::string& to, std::string& cc);

/// Shortens the paths of a list (local hosts, loops, known hosts, domain_route), each
/// prefixed by `route` and "!" when a non-empty route is given. The list keeps fewer
/// than `limit` characters; addresses that do not fit are reported lost.
void optimize_route(std::string& list, size_t limit, const std::optional<std::string>& route);

/// Routes a reply's lists: with a route each address is prefixed by it; with an empty
/// route (auto_route without value) the rest follow the first To address's path;
/// nullopt leaves both alone.
void route_addresses(std::string& to, std::string& cc, const std::optional<std::string>& route);

/// The canonical form broken into header lines (",\n\t" before an address that would
/// bring its line to `width`).
std::string wrap_list(std::string_view list, int width);

/// Addresses that came from a message, made harmless to deliver to: a bare part that
/// would name a file, folder or command ("|cmd", "/x", "~x", "+x", "\\x", "c:/x"), an
/// option of the delivery command ("-x"), or that holds what an address list cannot
/// carry unquoted (blanks, commas, quotes, control characters) gets its local part
/// quoted ("|cmd" -> "\"|cmd\""). Names are kept, quoted when they hold list specials.
std::string inert_addrs(std::string_view list);

/// The alternates (other names of the user), each stored reversed so that a path can be
/// matched by its end: "*", or the reverse of "host!login" or of a full path.
extern std::vector<std::string> alternates;

/// alternates, alts: sets the alternates from the words, or lists them.
int alts(Argv& argv, MsgList& list);
/// The alternates as the command lists them, each followed by a blank ("" when none).
std::string alternates_listing();

}  // namespace zelk

#endif  // MAILSHELL_BASE_ADDRESSES_H_
