#ifndef PLATFORM_WORKDIR_H_
#define PLATFORM_WORKDIR_H_

#include <string>

/// The process's own surroundings as zelk's shell commands show them: the working
/// directory (cd, pwd) and which descriptors are open (open).
namespace platform {

/// The working directory; false with err (the system's text) when the system cannot tell.
bool working_directory(std::string* out, std::string* err);

/// Whether descriptor fd is open in this process.
bool descriptor_open(int fd);

/// Closes what descriptor fd refers to and leaves it on /dev/null: a standard
/// descriptor given up must not be taken by the next file opened.
void park_on_null(int fd);

}  // namespace platform

#endif  // PLATFORM_WORKDIR_H_
