/*
 * Serves a group of commands from one entry point, alias_cmd, which picks a variable list and help
 * topic from the command word and then an action from the arguments. With no arguments it lists,
 * with one bare name it shows the value, and otherwise it hands over to define, which builds one
 * "name=value" string and stores it. Usage errors and refused definitions print a message and
 * return -1 before anything is stored.
 */
#include "mailshell/core/alias_cmds.h"

#include <string>

#include "mailshell/base/addresses.h"
#include "mailshell/base/output.h"
#include "mailshell/base/variables.h"
#include "mailshell/core/set_command.h"

namespace zelk {
namespace {

struct Family {
  const char* topic;
  VarList* list;
};

Family family_of(const std::string& word) {
  std::string base = word;
  // The longer prefix has to be tried first: "un_hdr" becomes "hdr", while stripping just "un"
  // would leave "_hdr" and fall through to the alias list.
  if (base.rfind("un_", 0) == 0) base.erase(0, 3);
  else if (base.rfind("un", 0) == 0) base.erase(0, 2);
  if (base == "cmd") return {"cmd", &cmd_alias_list};
  if (base == "hdr" || base == "my_hdr") return {"my_hdr", &my_hdr_list};
  if (base == "fkey") return {"fkey", &fkey_list};
  return {"alias", &alias_list};  // alias, unalias, expand
}

bool is_removal(const std::string& word) { return word.rfind("un", 0) == 0; }

int remove_entries(const Argv& argv, VarList& list) {
  if (argv.size() < 2) {
    print("%s what?\n", argv[0].c_str());
    return -1;
  }
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& name = argv[i];
    if (name == "*") {
      // Takes the front entry afresh each round because removal changes the list; the break keeps
      // an entry that cannot be removed from looping forever.
      while (!list.empty())
        if (unset_variable(list, list.nodes().front().name) <= 0) break;
    } else if (unset_variable(list, name) == 0) {
      print("\"%s\" isn't set\n", name.c_str());
    }
  }
  return 0;
}

int expand_cmd(const Argv& argv) {
  if (argv.size() < 2) {
    print("expand which alias?\n");
    return -1;
  }
  for (size_t i = 1; i < argv.size(); ++i) {
    print("%s: ", argv[i].c_str());
    if (auto addrs = expand_aliases(argv[i])) print("%s\n", addrs->c_str());
  }
  return 0;
}

int define(const Argv& argv, VarList& list) {
  std::string text;
  if (&list == &alias_list && argv.size() > 2) {
    text = argv[1] + " " + join_address_words(argv, 2);
  } else {
    text = join_words(argv, 1);
  }
  if (text.size() > kMaxDefinition) {
    print("%s: definition of %zu characters is longer than %zu; nothing set.\n", argv[0].c_str(), text.size(),
          kMaxDefinition);
    return -1;
  }
  size_t sep = text.find_first_of(" \t=");
  // Both spellings end up alike: "team joe" and "team=joe" become "team=joe". Later blanks and
  // equals signs stay in the value.
  if (sep != std::string::npos) text[sep] = '=';
  if (&list == &alias_list && sep != std::string::npos) {
    std::string lost;
    std::string addrs = normalize_addrs(std::string_view(text).substr(sep + 1), &lost);
    if (!lost.empty()) {
      print("alias %s: addresses do not fit in one alias; nothing set (left over: %s)\n",
            text.substr(0, sep).c_str(), visible(lost).c_str());
      return -1;
    }
    text.replace(sep + 1, std::string::npos, addrs);
  }
  add_variable(list, {text});
  return 0;
}

}  // namespace

int alias_cmd(Argv& argv, MsgList&) {
  const std::string& cmd = argv[0];
  Family f = family_of(cmd);
  if (argv.size() > 1 && argv[1] == "-?") return command_help(f.topic);
  if (is_removal(cmd)) return remove_entries(argv, *f.list);
  if (cmd == "expand") return expand_cmd(argv);
  if (argv.size() < 2) {
    list_variables(*f.list);
    return 0;
  }
  if (f.list == &my_hdr_list && argv[1].find(':') == std::string::npos) {
    print("header labels must end with a ':' (%s)\n", argv[1].c_str());
    return -1;
  }
  // A lone word without '=' is a query; "team=joe,bob" goes on to define.
  if (argv.size() == 2 && argv[1].find('=') == std::string::npos) {
    if (auto value = get_variable(*f.list, argv[1])) print("%s\n", value->c_str());
    else print("%s is not set\n", argv[1].c_str());
    return 0;
  }
  return define(argv, *f.list);
}

}  // namespace zelk
