#ifndef COPYREQ_KETCH_H_
#define COPYREQ_KETCH_H_

#include <string>
#include <vector>

/// ketch: queues one local file for a remote host as a data file and a work file in
/// the spool directory, for trask's next call to that host.
namespace copyreq {

/// The body after the shared start-up: `args` are the operands after the program name.
/// Returns the exit status (0 queued, 1 usage, 2 file errors).
int ketch(const std::vector<std::string>& args);

/// The whole program: start-up, then ketch.
int ketch_main(int argc, char** argv);

/// The name the file gets at the remote side when the operand after "!" is empty.
std::string destination_from_source(const std::string& source);

}  // namespace copyreq

#endif  // COPYREQ_KETCH_H_
