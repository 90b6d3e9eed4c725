/*
 * Carries one run of the program from its options through a call to the execute files left in the
 * spool. The call is driven by nested state machines in which a step returns the letter of the
 * next state: outer loops set up and end the line, inner ones settle who sends, and the innermost
 * move files. The calling side starts by sending and the called side by receiving; sbreak offers
 * the swap. A letter has its meaning only within its own loop: 'G' is a failed call in
 * calling_loop but a turn to receive in master_machine.
 */
#include "transfer/roles.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sitecfg/log.h"
#include "sitecfg/logins.h"
#include "sitecfg/site_config.h"
#include "sitecfg/spool.h"
#include "transfer/callup.h"
#include "transfer/delivery.h"
#include "transfer/file_transfer.h"
#include "transfer/protocol.h"
#include "transfer/rexec.h"
#include "transfer/serial.h"
#include "transfer/spool_cleanup.h"

namespace trask {
namespace {

using sitecfg::log_message;

constexpr const char* kBanner = "VESK/trask 1.097b";

// Both counts run for the whole process, so a limit is not renewed when the sides swap roles.
int receive_count = 0;
int send_count = 0;

void usage() {
  std::fputs("\nUsage:\ttrask [-a] [-i rcv_lim] [-n] [-o snd_lim] [-s sys] [-r 1|0] [-x debug]\n", stdout);
  std::fflush(stdout);
}

char sinit() {
  if (!proto) return 'A';
  return proto->open() == 0 ? 'B' : 'A';
}

char calling_loop(const std::string& systems_path, int* status) {
  log_message(1, "calling \"%s\", debug=%d", run_options.selector.c_str(), sitecfg::debuglevel);
  if (!open_systems_file(systems_path)) {
    *status = 255;
    return 0;
  }
  char state = 'I';
  for (;;) {
    log_message(4, "M state = %c", state);
    switch (state) {
      case 'I': state = read_systems_line(); break;
      case 'S': state = callup(); break;
      case 'P': state = handshake(); break;
      case 'D':
        // Set once the handshake is done, whatever the transfers do later, so exit code 5 is kept
        // for runs that never got this far.
        connected = true;
        state = master_machine();
        break;
      case 'G':
        // A call that opened its line but got no further leaves nothing open behind it.
        release_line();
        // A named system may have another line to try; with "any" the run goes to hangup instead.
        state = run_options.selector == "any" ? 'Y' : 'I';
        break;
      case 'Y': state = hangup_call(); break;
      case 'A':
        close_systems_file();
        return 'A';
      default:
        // A failed step: end the call as a conversation failure would.
        state = 'Y';
        break;
    }
  }
}

void called_loop() {
  sitecfg::report_caller_logins();
  std::string device = run_options.line.empty() ? sitecfg::site_string("indevice") : run_options.line;
  std::string speed = sitecfg::site_string("inspeed");
  // A stream handed over by inetd, systemd or socat has no speed to set.
  if (device == "-" && speed.empty()) speed = "-";
  if (device.empty() || speed.empty() || open_answer_line(device.c_str(), speed.c_str()) != 0) {
    // Returning with connected still false lets trask_run process the spool first and then end
    // with 5.
    log_message(0, "can't open serial port");
    return;
  }
  char state = 'L';
  for (;;) {
    log_message(4, "S state = %c", state);
    switch (state) {
      case 'L': state = login(); break;
      case 'I': state = handshake(); break;
      case 'R':
        connected = true;
        state = slave_machine();
        break;
      case 'Y': state = hangup_call(); break;
      case 'A':
        release_line();
        return;
      default: state = 'Y'; break;
    }
  }
}

}  // namespace

RunOptions run_options;
bool connected = false;

int parse_options(int argc, char** argv) {
  optind = 1;
  int c;
  while ((c = getopt(argc, argv, "ai:l:o:r:s:x:n")) != -1) {
    switch (c) {
      case 'a':
        run_options.mailbox_mode = "u";
        mailbox_mode = "u";
        break;
      // Held as a multiple of the option: with -i 5 receive_loop may enter state 'F' 10 times and
      // the 11th is refused. A value of 0, or text that atoi reads as 0, means no limit.
      case 'i': run_options.receive_limit = 2 * std::atoi(optarg); break;
      case 'l': run_options.line = optarg; break;
      case 'n':
        ++run_options.keep_names;
        sitecfg::spool_names_as_is = true;
        break;
      case 'o': run_options.send_limit = 3 * std::atoi(optarg); break;
      case 'r': run_options.role = std::atoi(optarg); break;
      case 's': run_options.selector = optarg; break;
      case 'x': sitecfg::debuglevel = std::atoi(optarg); break;
      default:
        usage();
        return 4;
    }
  }
  if (optind < argc) {
    std::fputs("Extra parameter(s) at end.\n", stdout);
    std::fflush(stdout);
    return 4;
  }
  return 0;
}

// Offers the remote the sending side. "HN" returns 'G', so this side may receive; "HY" or a reply
// shorter than two characters returns 'Y'. 0 means the commands could not be exchanged, which both
// machines turn into 'A'.
char sbreak() {
  if (!send_command("H")) return 0;
  std::string reply;
  if (!read_command(&reply)) return 0;
  log_message(2, "Switching modes.");
  return reply.size() >= 2 && reply[1] == 'N' ? 'G' : 'Y';
}

char endp() {
  // The result is ignored, as the session ends either way.
  send_command("HY");
  abandon_transfers();
  if (proto) proto->close();
  return 'P';
}

char receive_loop() {
  char state = 'F';
  for (;;) {
    log_message(10, "receive state: %c", state);
    switch (state) {
      case 'F':
        if (run_options.receive_limit > 0 && ++receive_count > run_options.receive_limit) {
          log_message(1, "Receive limit exceeded\a");
          // The limit ends receiving as if the remote had finished, so the called side can still
          // send its own files.
          state = 'C';
          break;
        }
        state = rfile();
        break;
      case 'D': state = receive_block(); break;
      case 'C': return 'C';
      case 'A':
        log_message(0, "Receive aborted\a!");
        return 'Y';
      default:
        log_message(0, "Receive failed\a!");
        return 'Y';
    }
  }
}

char send_loop() {
  char state = 'F';
  for (;;) {
    log_message(10, "send state: %c", state);
    switch (state) {
      case 'F':
        if (run_options.send_limit > 0 && ++send_count > run_options.send_limit) {
          log_message(1, "Send limit exceeded\a");
          // 'Q' leads to sbreak, so the remote is still offered its turn to send; 'Y' would end
          // the session.
          return 'Q';
        }
        state = send_request();
        break;
      case 'D': state = send_block(); break;
      case 'Z': state = send_eof(); break;
      case 'B': return 'B';
      case 'Q': return 'Q';  // the remote refused a file: hand over instead of hanging up
      case 'A':
        log_message(0, "Send aborted\a!");
        return 'Y';
      default:
        log_message(0, "Send failed\a!");
        return 'Y';
    }
  }
}

// Scans for work only while it is the sender: after receive_loop returns 'C' the session goes
// through endp to its end. The result 'Y' makes calling_loop hang up, 'A' makes it stop without
// hangup_call.
char master_machine() {
  char state = 'I';
  for (;;) {
    log_message(4, "top level MASTER mode state = %c", state);
    switch (state) {
      case 'I':
        log_message(3, "Calling sinit");
        state = sinit();
        break;
      case 'B':
        log_message(3, "Calling scandir");
        state = scandir(remote_name);
        break;
      case 'S':
        log_message(3, "Calling send");
        state = send_loop();
        break;
      case 'Q':
        log_message(3, "Calling sbreak");
        state = sbreak();
        break;
      case 'G':
      case 'R':
        log_message(3, "Calling receive");
        state = receive_loop();
        break;
      case 'C':
        log_message(3, "State C");
        state = 'Y';
        break;
      case 'Y':
        log_message(3, "Calling endp");
        state = endp();
        break;
      case 'P':
        log_message(3, "State P");
        return 'Y';
      case 'A':
        log_message(3, "State A");
        abandon_transfers();
        return 'A';
      default:
        log_message(3, "State default");
        abandon_transfers();
        return 'A';
    }
  }
}

char slave_machine() {
  char state = 'I';
  for (;;) {
    log_message(4, "top level SLAVE mode state = %c", state);
    switch (state) {
      case 'I':
        state = sinit() == 'B' ? 'F' : 'A';
        if (state == 'A') return 'A';
        break;
      case 'F':
      case 'R': state = receive_loop(); break;
      case 'C': {
        // The scan decides the answer to the remote's H. 'S' sends HN, which turns the remote to
        // receiving; 'Q' goes through endp, whose HY ends the session.
        char found = scandir(remote_name);
        if (found == 'Q') {
          state = 'Y';
        } else {
          // The work file stays open: state B finds it again from its first line.
          close_work_file();
          if (found == 'S') {
            if (!send_command("HN")) return 'A';
          }
          state = 'B';
        }
        break;
      }
      case 'B': {
        char found = scandir(remote_name);
        if (found == 'A') return 'A';
        state = found;
        break;
      }
      case 'S': state = send_loop(); break;
      case 'Q': {
        char next = sbreak();
        if (next == 0) return 'A';
        state = next;
        break;
      }
      case 'T': state = 'B'; break;
      case 'G':
      case 'P': return 'Y';
      case 'Y': state = endp(); break;
      default:
        abandon_transfers();
        return 'A';
    }
  }
}

// Returns 255 when the systems file cannot be opened, 5 without a connection, 3 when an execute
// file failed, else 0. A missing connection outranks a failed execute file, and 255 leaves before
// the spool is processed.
int trask_run() {
  // Shared by every trask and mdrop of the site: appends of whole lines, no lock, so a
  // run on another line is not shut out of the log.
  FILE* log = sitecfg::open_log_file("LOGFILE");
  if (!log) sitecfg::fatal_open("LOGFILE");
  sitecfg::set_log_stream(log);
  calling_role = run_options.role == 1;
  system_selector = run_options.selector;
  if (calling_role) sitecfg::log_echo = true;
  std::string confdir = sitecfg::site_string("confdir");
  std::string systems = sitecfg::join_path(confdir, "systems");
  log_message(0, "%s", kBanner);
  int status = 0;
  if (calling_role) {
    calling_loop(systems, &status);
    if (status == 255) {
      sitecfg::set_log_stream(nullptr);
      std::fclose(log);
      return 255;
    }
  } else {
    called_loop();
  }
  log_message(2, "calling dcxqt...");
  // Runs even after a failed call, since an earlier pass may have kept execute files for another
  // try.
  if (dcxqt() != 0) {
    log_message(0, "Error during dcxqt()!");
    status = 3;
  }
  remove_stale_files();
  if (!connected) log_message(0, "\nCould not connect to remote system.");
  // The logger must drop the stream before it is closed.
  sitecfg::set_log_stream(nullptr);
  std::fclose(log);
  if (!connected) return 5;
  return status == 3 ? 3 : 0;
}

}  // namespace trask
