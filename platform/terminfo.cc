#include "platform/terminfo.h"

#include <curses.h>
#include <term.h>

namespace platform {

bool terminfo_strings(const std::string& term, const std::vector<std::string>& names,
                      std::vector<std::string>* values, std::string* err) {
  values->clear();
  if (term.empty()) {
    *err = "no terminal type";
    return false;
  }
  TERMINAL* saved = cur_term;
  int status = 0;
  // With a status pointer setupterm reports instead of printing and exiting; the
  // descriptor only matters for the size, which is asked for elsewhere.
  if (setupterm(term.c_str(), -1, &status) != OK) {
    *err = status == 0 ? "unknown terminal type" : "no terminfo database";
    cur_term = saved;
    return false;
  }
  for (const std::string& name : names) {
    const char* v = tigetstr(const_cast<char*>(name.c_str()));
    values->push_back(v && v != reinterpret_cast<char*>(-1) ? std::string(v) : std::string());
  }
  TERMINAL* ours = cur_term;
  set_curterm(saved);
  del_curterm(ours);
  return true;
}

}  // namespace platform
