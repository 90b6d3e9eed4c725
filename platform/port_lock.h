#ifndef PLATFORM_PORT_LOCK_H_
#define PLATFORM_PORT_LOCK_H_

#include <string>

/// The lock file that keeps two programs off one serial line: "LCK.." and the device's
/// name in the lock directory, holding the owner's pid as ten ASCII digits and a newline.
namespace platform {

/// The lock directory: "/var/lock" unless set here or by the environment variable
/// TRASK_LOCKDIR (tests point it at their sandbox).
void set_lock_dir(const std::string& dir);
std::string lock_dir();

/// "LCK..ttyS0" for "/dev/ttyS0"; a device below /dev keeps its sub-directories with
/// "/" turned into "_" ("LCK..pts_3"); a symbolic link is named by the device it leads to.
std::string lock_file_name(const std::string& device);

/// Takes the lock for this process. A lock whose process is gone (or whose content is
/// no pid) is removed and taken; one held by a live process fails with err naming it.
bool lock_port(const std::string& device, std::string* err);
/// Removes the lock when this process holds it.
void unlock_port(const std::string& device);

}  // namespace platform

#endif  // PLATFORM_PORT_LOCK_H_
