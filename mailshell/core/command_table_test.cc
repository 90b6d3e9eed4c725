/*
 * Compares the names in three command tables, in order, with lists written out by hand. A helper
 * walks each table to its null name and checks on the way that every entry it passes has a
 * handler. A command that is added, moved or renamed in one of these tables needs the same change
 * here.
 */
#include "mailshell/core/command_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk {
namespace {

std::vector<std::string> names(const CommandEntry* table) {
  std::vector<std::string> out;
  for (const CommandEntry* e = table; e->name; ++e) {
    out.push_back(e->name);
    // A missing handler is reported by name and the walk goes on, so one run shows all the gaps.
    EXPECT_NE(e->handler, nullptr) << e->name;
  }
  return out;
}

// The tables are searched in order and `?` lists them, so order and spelling matter;
// a name lost while a handler is wired in would make a command "not found".
TEST(CommandTables, EveryNameInOrder) {
  const std::vector<std::string> cmd = {
      "?", "sh", "alias", "unalias", "expand", "cmd", "uncmd", "from", "un_hdr", "my_hdr",
      "fkey", "unfkey", "set", "unset", "ignore", "unignore", "version", "help", "pick",
      "sort", "next", "previous", "type", "print", "history", "top", "saveopts", "source",
      "headers", "ls", "folder", "update", "cd", "pwd", "exit", "quit", "write", "save",
      "copy", "folders", "merge", "map", "unmap", "map!", "unmap!", "preserve", "unpreserve",
      "replyall", "replysender", "delete", "undelete", "mail", "echo", "lpr", "alternates",
      "edit", "flags", "pipe", "eval", "undigest", "await"};
  const std::vector<std::string> ucb = {
      "t", "n", "p", "+", "-", "P", "Print", "T", "Type", "x", "q", "xit", ":a", ":d", ":r",
      ":o", ":u", ":n", ":s", ":p", "z", "z-", "z+", "h", "H", "f", "m", "alts", "d", "dt",
      "dp", "u", "fo", "s", "co", "w", "pre", "unpre", "R", "r", "reply", "respond", "v", "e"};
  const std::vector<std::string> hidden = {"debug", "open", "stty", "setenv", "unsetenv",
                                           "printenv", "Pipe"};
  // Comparing whole vectors makes an extra, missing or displaced name fail alike.
  EXPECT_EQ(names(cmd_table), cmd);
  EXPECT_EQ(names(ucb_cmd_table), ucb);
  EXPECT_EQ(names(hidden_cmd_table), hidden);
}

}  // namespace
}  // namespace zelk
