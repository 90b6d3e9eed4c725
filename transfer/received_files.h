#ifndef TRANSFER_RECEIVED_FILES_H_
#define TRANSFER_RECEIVED_FILES_H_

#include <optional>
#include <string>

/// Which system delivered each data and execute file received into the spool directory,
/// kept on disk (spooldir/.received, one record per file) so that it holds across calls
/// and runs. The receiving side writes a record for every file it keeps; remote
/// execution lets an execute file use only files of its own system, and finds a file
/// kept under another name by the name it was sent under.
namespace trask {

struct ReceivedFile {
  std::string local;    // its name in the spool directory
  std::string system;   // the system that delivered it
  std::string sent_as;  // the spool name it was sent under
};

/// Records that the file now at `f.local` came from `f.system`; replaces a record left
/// by an earlier file of that name. False when the record cannot be written.
bool record_received(const ReceivedFile& f, std::string* err);

/// The record of the file now at `local`; none when it has none, or when its record
/// belongs to an earlier file of that name.
std::optional<ReceivedFile> received_record(const std::string& local);

/// The file still here that `system` sent under the spool name `sent_as`.
std::optional<ReceivedFile> find_received(const std::string& system, const std::string& sent_as);

/// Removes a received file together with its record.
void remove_received(const std::string& local);

}  // namespace trask

#endif  // TRANSFER_RECEIVED_FILES_H_
