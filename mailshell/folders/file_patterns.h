#ifndef MAILSHELL_FOLDERS_FILE_PATTERNS_H_
#define MAILSHELL_FOLDERS_FILE_PATTERNS_H_

#include <string>
#include <vector>

/// File-name expansion: a pattern of typed names ("+proj*", "~/mail/old-{jan,feb}")
/// turned into the names of the files it matches. Used by completion and by the
/// commands that take a file name.
namespace zelk {

/// The sorted names, free of duplicates, that `pattern` stands for; "~", "+" and "%"
/// are expanded first. An alternative without wildcards is a name whether or not the
/// file exists; a name that begins with "." is found only by a component that does.
/// Returns the number of names (0 for an empty pattern or no match), or -1 when the
/// pattern is refused (*err says why).
int expand_file_pattern(const std::string& pattern, std::vector<std::string>* names, std::string* err);

/// The one file a typed name means, for commands that take one file. A name without
/// wildcards, or one holding text of a message, is returned unchanged, for the
/// command's own expansion. A pattern must
/// come to exactly one name; with `must_exist` only names of existing files count.
/// The result is a path that the command's expansion leaves as it is. False and *err
/// when it comes to none or several.
bool expand_one_name(const std::string& typed, bool must_exist, std::string* name, std::string* err);

}  // namespace zelk

#endif  // MAILSHELL_FOLDERS_FILE_PATTERNS_H_
