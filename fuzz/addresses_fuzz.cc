// Feeds arbitrary text to the address-list code as a header a message could carry. What
// inert_addrs makes of it must read back unchanged and name no file, folder, command or
// option of the delivery command, also after routing; nothing may fail on its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailshell/base/addresses.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"

namespace {

bool dangerous(const std::string& s) {
  return s.empty() || std::string("|/~+\\-").find(s[0]) != std::string::npos ||
         (s.size() > 1 && s[1] == ':' && ((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z'));
}

void check_inert(const std::string& list) {
  if (zelk::inert_addrs(list) != list) std::abort();
  for (const zelk::AddressEntry& a : zelk::split_addrs(list))
    if (dangerous(a.bare) || dangerous(a.text)) std::abort();
  for (char c : zelk::strip_addrs(list))
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Malformed-address warnings come by the thousand; keep them off the fuzzer's output.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  zelk::login_name = "me";
  zelk::set_variable("hostname", std::string("here"));
  zelk::alias_list.put("team", "ann, Bob <bob@x>, team2");
  zelk::alias_list.put("team2", "carl");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string inert = zelk::inert_addrs(text);
  check_inert(inert);

  std::string to = inert, cc = zelk::take_me_off(inert);
  zelk::rm_redundant_addrs(to, cc);
  zelk::route_addresses(to, cc, std::string());
  check_inert(zelk::inert_addrs(to));
  zelk::route_addresses(to, cc, std::string("gw"));
  check_inert(zelk::inert_addrs(cc));

  std::string lost;
  std::string normal = zelk::normalize_addrs(text, &lost);
  if (normal.size() >= zelk::kNormalizedRoom) std::abort();
  zelk::wrap_list(normal, 80);
  if (auto x = zelk::expand_aliases(text); x && x->size() > zelk::kMaxExpansion) std::abort();
  for (const zelk::AddressEntry& a : zelk::split_addrs(text)) zelk::bang_path(a.text);
  return 0;
}
