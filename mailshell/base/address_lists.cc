#include "mailshell/base/addresses.h"

// PLACEHOLDER: replaced by the address-list code.
namespace zelk {

std::string strip_addrs(std::string_view list) { return std::string(list); }
std::optional<std::string> expand_aliases(std::string_view list) { return std::string(list); }
void rm_redundant_addrs(std::string&, std::string&) {}
void optimize_route(std::string&, size_t, const std::optional<std::string>&) {}
void route_addresses(std::string&, std::string&, const std::optional<std::string>&) {}
std::string wrap_list(std::string_view list, int) { return std::string(list); }

}  // namespace zelk
