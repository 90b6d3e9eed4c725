/*
 * Sets up a conversation over a TCP socket or over a child's two pipes and hands back non-blocking
 * descriptors, from which stream_read takes whatever has arrived. Both ways of connecting set
 * SIGPIPE to ignored for the whole process, and the child gets the default back before its exec.
 * After a successful spawn_piped the caller holds both pipe ends and the pid, which end_piped
 * needs to collect the exit status.
 */
#include "platform/stream_link.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/child.h"

namespace platform {
namespace {

void set_err(std::string* err, const std::string& what, int e) {
  if (err) *err = what + ": " + std::strerror(e);
}

// A peer that goes away must show as a failed write, not end the program.
void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace

bool set_nonblocking(int fd, std::string* err) {
  // F_SETFL replaces the whole set of status flags, so the present ones are read first; otherwise
  // a flag such as O_APPEND would be lost.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) {
    set_err(err, "fcntl", errno);
    return false;
  }
  ignore_sigpipe();
  return true;
}

int tcp_connect(const std::string& host, const std::string& port, int timeout_ms, std::string* err) {
  struct addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    if (err) *err = host + ":" + port + ": " + ::gai_strerror(rc);
    return -1;
  }
  ignore_sigpipe();
  std::string last = host + ":" + port + ": no address";
  int fd = -1;
  // Tries the addresses in the resolver's order until one connects. The timeout applies to each
  // attempt: with 5000 ms and three silent addresses the call takes about 15 seconds. Only the
  // last failure is reported.
  for (struct addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = host + ":" + port + ": socket: " + std::strerror(errno);
      continue;
    }
    int e = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      e = errno;
      if (e == EINPROGRESS) {
        struct pollfd p{fd, POLLOUT, 0};
        int r;
        do r = ::poll(&p, 1, timeout_ms);
        while (r < 0 && errno == EINTR);
        if (r == 0) {
          e = ETIMEDOUT;
        } else {
          socklen_t len = sizeof e;
          // Writability only says that the attempt has ended. SO_ERROR gives its outcome and
          // overwrites the EINPROGRESS in e, with 0 when the connection stands.
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) e = errno;
        }
      }
    }
    if (e != 0) {
      last = host + ":" + port + ": " + std::strerror(e);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(res);
  if (fd < 0 && err) *err = last;
  return fd;
}

bool spawn_piped(const std::vector<std::string>& argv, int* to_child, int* from_child, int* pid, std::string* err) {
  if (argv.empty()) {
    if (err) *err = "no program";
    return false;
  }
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    set_err(err, "pipe", errno);
    return false;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    set_err(err, "pipe", errno);
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  // The child reports a failed exec here; a successful one closes it unwritten.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    set_err(err, "pipe", errno);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return false;
  }
  // Built before the fork, so that the child need not allocate memory before its exec. The
  // pointers borrow argv's strings.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t p = ::fork();
  if (p < 0) {
    set_err(err, "fork", errno);
    for (int fd : {in[0], in[1], out[0], out[1], status_pipe[0], status_pipe[1]}) ::close(fd);
    return false;
  }
  if (p == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execvp(args[0], args.data());
    int e = errno;
    if (::write(status_pipe[1], &e, sizeof e) < 0) _exit(127);
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(status_pipe[1]);
  int e = 0;
  ssize_t n;
  // Waits until the exec is decided: end of file (n is 0) means it succeeded, a whole int is the
  // errno of its failure. The parent's own write end must be closed before this, or end of file
  // would never come.
  do n = ::read(status_pipe[0], &e, sizeof e);
  while (n < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    set_err(err, argv[0], e);
    ::close(in[1]);
    ::close(out[0]);
    int status;
    // The child that failed to exec is exiting with 127; it is reaped here because the caller gets
    // no pid for it.
    wait_child_usage(static_cast<int>(p), &status, nullptr, nullptr);
    return false;
  }
  *to_child = in[1];
  *from_child = out[0];
  *pid = static_cast<int>(p);
  return set_nonblocking(in[1], err) && set_nonblocking(out[0], err);
}

// Changes what read's results mean: end of file becomes -1 with a message, and "nothing yet"
// becomes 0. len must be above 0, since an empty read would look like the end of the stream.
ssize_t stream_read(int fd, void* buf, size_t len, std::string* err) {
  for (;;) {
    ssize_t n = ::read(fd, buf, len);
    if (n > 0) return n;
    if (n == 0) {
      if (err) *err = "the other end closed the connection";
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    set_err(err, "read", errno);
    return -1;
  }
}

int end_piped(int pid, int grace_ms) {
  int status = -1;
  if (wait_child_for(pid, grace_ms, &status, nullptr, nullptr)) return status;
  terminate_child(pid);
  wait_child_usage(pid, &status, nullptr, nullptr);
  return status;
}

}  // namespace platform
