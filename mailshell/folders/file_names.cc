/*
 * Turns the names a user types into paths, turns paths back into short names, and opens output
 * files. expand_path is the centre: expand_prefix rewrites the leading characters as text, then
 * the file system decides between directory, file and missing. Its flag is both input and output,
 * so callers set it before each call, and after -1 the returned string is a reason, not a path.
 * open_file builds on this and chooses between a command, a locked file and a private file.
 */
#include "mailshell/folders/file_names.h"

#include <errno.h>
#include <unistd.h>

#include "mailshell/base/pipes.h"
#include "mailshell/base/glob_flags.h"
#include "mailshell/base/output.h"
#include "mailshell/base/session.h"
#include "mailshell/base/variables.h"
#include "mailshell/folders/folder_lock.h"
#include "platform/fs.h"
#include "platform/stream.h"

namespace zelk {

std::string home_dir() {
  auto h = get_variable("home");
  return h && !h->empty() ? *h : "/tmp";
}

std::string folder_dir_setting() {
  auto f = get_variable("folder");
  return f && !f->empty() ? *f : "~/mail";
}

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Step 1: the result of the name's leading characters, before the file is looked at.
// Returns false with *out the reason when the name cannot be used.
bool expand_prefix(const std::string& name, int in_flag, std::string* out) {
  if (name.empty() || name == "~") {
    *out = home_dir();
    return true;
  }
  char c = name[0];
  if (c == '~') {
    // The name has a second character here, because "~" alone was handled above.
    if (is_sep(name[1])) {
      *out = home_dir() + "/" + name.substr(2);
      return true;
    }
    // No other user's directory is looked up: a single-user system has none.
    size_t end = name.find('/', 1);
    if (end == std::string::npos) end = name.find('\\', 1);
    *out = "no such user: " + name.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    return false;
  }
  if (c == '%') {
    if (name.size() == 1 || name[1] == ' ' || name[1] == '\t') *out = spool_path;
    else *out = mail_dir + "/" + name.substr(1);
    return true;
  }
  if (c == '+') {
    std::string dir = folder_dir_setting();
    std::string r = name.size() > 1 ? dir + "/" + name.substr(1) : dir;
    // A relative folder directory lies in the home directory.
    if (!is_sep(r[0]) && !(r.size() > 1 && r[1] == ':')) {
      int flag = in_flag;
      std::string inner = r[0] == '~' ? r : "~/" + r;
      r = expand_path(inner, &flag);
      if (flag < 0) {
        *out = r;
        return false;
      }
    }
    *out = r;
    return true;
  }
  if (c == '\\') {
    *out = name.substr(1);
    return true;
  }
  *out = name;
  return true;
}

}  // namespace

bool expand_file_name(const std::string& name, std::string* out, std::string* err) {
  std::string n = name;
  // The value of mbox goes through expand_path as well, so it may itself be written with "+" or
  // "~".
  if (n == "&") {
    auto mbox = get_variable("mbox");
    n = mbox && !mbox->empty() ? *mbox : "~/mbox";
  }
  int flag = 1;
  std::string p = expand_path(n, &flag);
  if (flag < 0) {
    if (err) *err = p;
    return false;
  }
  *out = p;
  return true;
}

std::string expand_path(const std::string& name, int* flag) {
  int in_flag = *flag;
  std::string r;
  if (!expand_prefix(name, in_flag, &r)) {
    *flag = -1;
    return r;
  }
  if (!r.empty() && r.back() == ':') r += ".";
  platform::FileInfo info;
  std::string err;
  // Cleared so that a failure which sets no errno is reported as EIO and not as some earlier
  // error.
  errno = 0;
  // The result is empty for a lone backslash; the current directory is looked at in its place.
  if (!platform::stat_path(r.empty() ? "." : r, &info, &err)) {
    *flag = -1;
    return platform::errno_text(errno ? errno : EIO);
  }
  if (!info.exists) {
    // A missing file is no error to a caller about to create it; the path comes back with flag 0,
    // just as for an existing file.
    if (in_flag == 1) {
      *flag = 0;
      return r;
    }
    *flag = -1;
    return platform::errno_text(ENOENT);
  }
  *flag = info.is_directory ? 1 : 0;
  return r;
}

namespace {

// `prefix` covers the start of `path` and the path goes on there with "/" (or, when
// `may_end`, ends there).
bool leads(const std::string& path, const std::string& prefix, bool may_end) {
  // Comparing the next character keeps "/home/u/mail" from claiming "/home/u/mailx".
  if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) return false;
  if (path.size() == prefix.size()) return may_end;
  return path[prefix.size()] == '/';
}

}  // namespace

std::string display_path(const std::string& path) {
  auto home = get_variable("home");
  auto f = get_variable("folder");
  std::string fdir;
  if (f && !f->empty()) fdir = *f;
  else fdir = home ? *home + "/mail" : "~/mail";
  // The folder directory is tried before home because it often lies inside it: "/home/u/mail/in"
  // should give "+in", not "~/mail/in". When both are the same directory, the "~" form is used.
  if (!(home && *home == fdir) && leads(path, fdir, true)) {
    if (path.size() == fdir.size()) return "+";
    return "+" + path.substr(fdir.size() + 1);
  }
  if (home && leads(path, *home, true)) return "~" + path.substr(home->size());
  auto cwd = get_variable("cwd");
  // The working directory itself is left in full; there is no name after it, and substr would be
  // asked to start past the end and throw.
  if (cwd && leads(path, *cwd, false)) return path.substr(cwd->size() + 1);
  return path;
}

std::string no_leading_dots(std::string name) {
  for (char& c : name) {
    // Stops at the first other character, so "..a.b" becomes "__a.b" and later dots stay.
    if (c != '.') break;
    c = '_';
  }
  return name;
}

std::FILE* open_private(const std::string& path, const char* mode) {
  std::string err;
  // The text in err is dropped, so a caller learns the reason from errno.
  return platform::open_stream(path, mode, nullptr, &err);
}

int check_access(const std::string& path, int mode) {
  platform::FileInfo info;
  std::string err;
  if (!platform::stat_path(path, &info, &err)) return -1;
  if (!info.exists) {
    errno = ENOENT;
    return -1;
  }
  int want = mode == 4 ? R_OK : mode == 2 ? W_OK : 0;
  if (want && !platform::mode_permits(info, want)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

// How the stream must be closed depends on the arguments: pipe_close for a command, close_locked
// for a file opened with the lock, fclose otherwise.
std::FILE* open_file(const std::string& name, bool command, bool lock) {
  std::string path = name;
  int flag = 0;
  // Commands and absolute names are used as given; flag stays 0 for them, which passes both tests
  // below.
  if (!command && !platform::path_is_absolute(name)) {
    flag = 1;
    path = expand_path(name, &flag);
  }
  if (flag == 1) {
    print("%s is a directory.\n", path.c_str());
    return nullptr;
  }
  if (flag < 0) {
    print("%s: %s\n", name.c_str(), path.c_str());
    return nullptr;
  }
  const char* mode = "w";
  if (!command && platform::file_exists(path)) {
    // Checked before opening so that a file without write permission bits is refused even where
    // the system would let the user write it.
    if (check_access(path, 2) != 0) {
      error("%s", path.c_str());
      return nullptr;
    }
    mode = "a";
  }
  std::FILE* fp;
  if (command) {
    fp = pipe_open(path, mode);
    if (!fp) {
      error("Can't execute %s", path.c_str());
      return nullptr;
    }
  } else {
    fp = lock ? open_locked(path, mode) : open_private(path, mode);
    if (!fp) {
      error("Can't write to %s", path.c_str());
      return nullptr;
    }
  }
  if (debug >= 1) print("Successfully opened %s\n", path.c_str());
  return fp;
}

}  // namespace zelk
