#ifndef PLATFORM_CHILD_H_
#define PLATFORM_CHILD_H_

#include <string>
#include <vector>

/// Programs started to run beside the caller (test tools, benchmark endpoints), as
/// opposed to run_and_wait's start-and-wait.
namespace platform {

/// Starts argv (argv[0] a path) with standard output and error sent to `out_path`
/// (empty: inherited). Returns the pid or -1.
int spawn_child(const std::vector<std::string>& argv, const std::string& out_path, std::string* err);
/// Waits for a child: its exit status (or 128 + signal) and the CPU seconds it used.
bool wait_child_usage(int pid, int* status, double* user_s, double* sys_s);
/// Like wait_child_usage but gives up after timeout_ms; false while it still runs.
bool wait_child_for(int pid, int timeout_ms, int* status, double* user_s, double* sys_s);
void terminate_child(int pid);

}  // namespace platform

#endif  // PLATFORM_CHILD_H_
