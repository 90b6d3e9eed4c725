/*
 * Sets, removes and lists variables and ignored headers, and answers the names that report the
 * shell's own state. One function serves four commands: the command word picks the list and the
 * direction, help and catalogue requests are answered next, and what remains is a removal, a
 * listing, a piped message list to store or an assignment. The state names are worked out from
 * globals at each call and are not kept in a list.
 */
#include "mailshell/core/set_command.h"

#include "mailshell/base/glob_flags.h"
#include "mailshell/base/msg_lists.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/var_catalogue.h"
#include "mailshell/core/commands.h"
#include "mailshell/terminal/pager.h"

namespace zelk {

void list_variables(const VarList& list) {
  page_output(PAGE_START, nullptr);
  for (const VarNode& n : list.nodes()) {
    std::string line = n.name;
    if (n.value && !n.value->empty()) line += "     \t" + *n.value;
    line += "\n";
    // A negative result ends the listing early, but PAGE_FINISH still follows, so the PAGE_START
    // above is always matched.
    if (page_output(PAGE_LINE, line) < 0) break;
  }
  page_output(PAGE_FINISH, nullptr);
}

std::optional<std::string> special_variable(const std::string& name) {
  if (name == "iscurses" || name == "istool") return "0";
  if (name == "hdrs_only")
    return startup_options.hdrs_only && !startup_options.hdrs_only->empty() ? "1" : "0";
  if (name == "is_shell") return cur_folder.empty() ? "0" : "1";
  if (name == "is_sending") return ison(glob_flags, IS_SENDING) ? "1" : "0";
  if (name == "redirect") return ison(glob_flags, REDIRECT) ? "0" : "1";
  if (name == "thisfolder") {
    if (cur_folder.empty()) return std::nullopt;
    return cur_folder;
  }
  if (name == "status") return std::to_string(last_status());
  if (name == "output") return last_output();
  if (name == "version") return version_string();
  return std::nullopt;
}

namespace {

int show_catalogue(const std::string& what) {
  if (what == "all") {
    page_output(PAGE_START, nullptr);
    for (int i = 0; i < var_catalogue_size; ++i) {
      std::string line = std::string(var_catalogue[i].name) + ": " + var_catalogue[i].description + "\n";
      if (page_output(PAGE_LINE, line) < 0) break;
    }
    page_output(PAGE_FINISH, nullptr);
  } else if (const VarDoc* d = find_var_doc(what)) {
    print("%s: %s\n", d->name, d->description);
  } else {
    print("%s: Not a default %s variable.\n", what.c_str(), prog_name.c_str());
  }
  return 0;
}

}  // namespace

int set_command(Argv& argv, MsgList& list) {
  const std::string& cmd = argv[0];
  bool removing = cmd[0] == 'u';
  // Drops the "un": "unset" becomes "set" and "unignore" becomes "ignore".
  std::string base = removing ? cmd.substr(2) : cmd;
  bool ignoring = base.rfind("ignore", 0) == 0;
  VarList& vars = ignoring ? ignore_list : variable_list;
  const char* family = ignoring ? "ignore" : "set";
  Argv args(argv.begin() + 1, argv.end());

  if (!args.empty() && args[0] == "-?") return command_help(family);
  // Tested before removing or assigning, or "?crt" would be taken for a variable's name; "?crt"
  // looks up "crt" and "?all" lists the table.
  if (!args.empty() && args[0][0] == '?') return show_catalogue(args[0].substr(1));
  if (removing) {
    if (args.empty()) {
      print("%s what?\n", family);
      return -1;
    }
    for (const std::string& a : args) {
      if (a == "*") {
        // Removes the front node until none is left. A refused removal keeps its node at the
        // front, so without the break the loop would not end.
        while (!vars.empty())
          if (unset_variable(vars, vars.nodes().front().name) < 0) break;
        continue;
      }
      if (unset_variable(vars, a) == 0 && ison(glob_flags, WARNING))
        print("un%s: %s not set\n", family, a.c_str());
    }
    return 0;
  }
  if (args.empty()) {
    list_variables(vars);
    return 0;
  }
  if (ison(glob_flags, IS_PIPE)) {
    if (ignoring) {
      print("You can't pipe to the \"%s\" command.\n", "ignore");
      return -1;
    }
    // "found=x" gives the name "found" and drops the rest; without "=", find returns npos and the
    // whole word is the name.
    std::string name = args[0].substr(0, args[0].find('='));
    std::string text;
    if (!list_to_str(list, &text, kSetBufSize)) {
      print("%s: message list too long to keep in a variable.\n", name.c_str());
      return -1;
    }
    // An empty list creates no new variable, but it does go on to overwrite one that exists.
    if (text.empty() && !variable_list.find(name)) return 0;
    add_variable(variable_list, {name, "=", text});
    return 0;
  }
  // The result is not passed on, so the command returns 0 even when a word is refused.
  add_variable(vars, args);
  return 0;
}

}  // namespace zelk
