#include "mailshell/compose/replies.h"

#include <algorithm>

#include "mailshell/base/addresses.h"
#include "mailshell/base/msg_table.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "mailshell/compose/letter.h"
#include "mailshell/reading/reply_addr.h"
#include "mailshell/reading/summary.h"

namespace zelk {
namespace {

// Summaries start with the message number, the current mark and the status letters.
constexpr size_t kSummaryPrefix = 9;

void join_onto(std::string& list, const std::string& more) {
  if (!list.empty()) list += ", ";
  list += more;
}

// Step 1: the senders (and for a reply to all the recipients and Cc lists) of each
// message in turn, as far as the header lists hold them.
void collect_recipients(const std::vector<int>& msgs, bool all) {
  for (int n : msgs) {
    std::string to = reply_address(n, all);
    size_t sep = letter.hdr_to.empty() || to.empty() ? 0 : 2;
    if (letter.hdr_to.size() + sep + to.size() > kMaxHeaderList) {
      print("# recipients exceeded at msg %d\n", n + 1);
      break;
    }
    if (!to.empty()) join_onto(letter.hdr_to, to);
    if (all) {
      std::optional<std::string> cc = reply_cc(n);
      if (cc && !cc->empty()) {
        size_t csep = letter.hdr_cc.empty() ? 0 : 2;
        if (letter.hdr_cc.size() + csep + cc->size() > kMaxHeaderList)
          print("# Cc's exceeded at msg %d\n", n + 1);
        else
          join_onto(letter.hdr_cc, *cc);
      }
    }
    rm_redundant_addrs(letter.hdr_to, letter.hdr_cc);
  }
}

// Routing can strip hosts off a path until a pipe or a file name is left ("H!|cmd"
// through the local host H): the lists are made inert again, and kept to their size.
void make_inert(std::string& list) {
  list = inert_addrs(list);
  if (list.size() > kMaxHeaderList) list = normalize_addrs(list);
}

std::string in_reply_to_text(const std::string& layout) {
  if (current_msg < 0 || current_msg >= msg_cnt) return "";
  const char* line = summary_line(current_msg, layout.c_str(), false);
  std::string text = line ? line : "";
  text.erase(0, std::min(text.size(), kSummaryPrefix));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
  if (text.size() > kMaxInReplyTo) text.resize(kMaxInReplyTo);
  return text;
}

}  // namespace

void fill_reply_headers(const std::vector<int>& msgs, bool all, const std::optional<std::string>& route) {
  collect_recipients(msgs, all);
  std::optional<std::string> via = route ? route : get_variable("auto_route");
  if (via) {
    route_addresses(letter.hdr_to, letter.hdr_cc, via);
    make_inert(letter.hdr_to);
    make_inert(letter.hdr_cc);
  }
  if (auto layout = get_variable("in_reply_to")) letter.hdr_in_reply_to = in_reply_to_text(*layout);
}

}  // namespace zelk
