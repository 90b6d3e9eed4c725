#include "platform/port_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"
#include "platform/fs.h"

namespace platform {
namespace {

std::string configured_dir;

// The pid in a lock file, or 0 when its content is no number.
long read_lock_pid(const std::string& path, bool* readable) {
  std::string data, err;
  *readable = read_file(path, &data, &err);
  return *readable ? std::strtol(data.c_str(), nullptr, 10) : 0;
}

bool process_alive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

void set_lock_dir(const std::string& dir) { configured_dir = dir; }

std::string lock_dir() {
  if (!configured_dir.empty()) return configured_dir;
  if (auto e = get_env("TRASK_LOCKDIR"); e && !e->empty()) return *e;
  return "/var/lock";
}

std::string lock_file_name(const std::string& device) {
  // A link such as /dev/serial/by-id/... locks the device it names, as /dev/ttyUSB0 does.
  std::string rest = device;
  if (char* real = ::realpath(device.c_str(), nullptr)) {
    rest = real;
    std::free(real);
  }
  if (rest.rfind("/dev/", 0) == 0)
    rest = rest.substr(5);
  else
    rest = path_basename(rest);
  for (char& c : rest)
    if (c == '/') c = '_';
  return "LCK.." + rest;
}

bool lock_port(const std::string& device, std::string* err) {
  std::string dir = lock_dir();
  std::string path = path_join(dir, lock_file_name(device));
  char text[32];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  // Written under a temporary name and linked into place, so a reader never sees a
  // lock file without its pid.
  std::string tmp;
  int fd = create_temp_file(dir, "LTMP.", &tmp, err);
  if (fd < 0) return false;
  bool ok = write_all(fd, text, std::strlen(text), err);
  ::fchmod(fd, 0644);
  close_fd(fd);
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      ::unlink(tmp.c_str());
      return true;
    }
    if (errno != EEXIST) {
      if (err) *err = path + ": " + errno_text(errno);
      break;
    }
    bool readable = false;
    long pid = read_lock_pid(path, &readable);
    if (!readable) continue;  // gone between link and read: try again
    if (pid == ::getpid()) {
      ::unlink(tmp.c_str());
      return true;
    }
    if (process_alive(pid)) {
      if (err) *err = device + " is locked by process " + std::to_string(pid);
      break;
    }
    ::unlink(path.c_str());  // stale: its process is gone
  }
  ::unlink(tmp.c_str());
  if (err && err->empty()) *err = device + ": lock file " + path + " could not be taken";
  return false;
}

void unlock_port(const std::string& device) {
  std::string path = path_join(lock_dir(), lock_file_name(device));
  bool readable = false;
  if (read_lock_pid(path, &readable) == ::getpid() && readable) ::unlink(path.c_str());
}

}  // namespace platform
