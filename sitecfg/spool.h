#ifndef SITECFG_SPOOL_H_
#define SITECFG_SPOOL_H_

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

/// File and directory services shared by trask, mdrop and ketch: spool names and their
/// local forms, the run's sequence number, directory creation, and file opening that
/// denies writing to other programs (fcntl locks) with a waiting variant.
namespace sitecfg {

/// Set by the programs' -n option: local names that already fit 8.3 are kept as they are.
extern bool spool_names_as_is;

/// "%s/%s".
std::string join_path(const std::string& dir, const std::string& name);
/// The spool name "%c.%.7s%04.4ld": kind letter C, D or X, host cut to 7, sequence number.
std::string spool_name(char kind, const std::string& host, long seq);
/// The local file name of a spool name (or of the last component of a path). The result
/// never holds "/" and is never "." or ".."; it is empty only for an empty name.
std::string spool_to_local_name(const std::string& spool);
std::string spool_to_local_name(const std::string& spool, bool as_is);

/// Creates every directory along the path; failures are ignored.
void make_directory_path(const std::string& path);
/// Creates the path when missing and changes to it; 0 or -1.
int change_directory(const std::string& path);

/// Opens with one of the modes "w", "r+", "a", "a+", "u" (append to an existing file)
/// or "r"; kind is "t" or "b". Readers share the file, a writer has it alone: an open
/// that conflicts with another program's fails at once (errno EAGAIN). Missing
/// directories are created for modes that may create the file. Mode "r" opens only
/// regular files (errno EINVAL for a FIFO or a device), and never waits in the open.
FILE* open_site_file(const std::string& path, const char* mode, const char* kind);
/// Like open_site_file, retrying for about ten seconds while the file is busy (a missing
/// file fails at once, errno ENOENT).
FILE* open_when_free(const std::string& path, const char* mode, const char* kind);
/// The wait of open_when_free for any lock: `attempt` is tried up to 11 times a second
/// apart while it fails with EAGAIN. False when the lock stayed held (errno EAGAIN);
/// true once `attempt` returns true, which it does for success or any other failure.
bool wait_while_busy(const std::function<bool()>& attempt);
/// Creates a file that must not exist yet (a spool file never replaces another); returns
/// a descriptor or -1 (errno EEXIST when the name is taken).
int create_file(const std::string& path, const char* kind);
/// create_file as a stream held exclusively for writing; null on failure.
FILE* create_site_file(const std::string& path, const char* kind);
/// Writes `content` into a new file at `path` so that the file appears only when complete,
/// and never in place of an existing one. For work files, which trask may read at any time.
bool publish_file(const std::string& path, const std::string& content, std::string* err);

/// Returns when the clock has advanced by n seconds.
void wait_seconds(int n);

/// Splits at white space up to a newline or the end; returns the number of words.
int split_words(const std::string& line, std::vector<std::string>* words);
/// The lines of a spool file (a work or an execute file), each split into words; false
/// when it cannot be read.
bool read_word_lines(const std::string& path, std::vector<std::vector<std::string>>* lines);

/// Takes the next number from confdir/SEQF. 0 when the file can neither be read nor
/// created, or holds no usable number (the reason has been logged).
long getseq();

}  // namespace sitecfg

#endif  // SITECFG_SPOOL_H_
