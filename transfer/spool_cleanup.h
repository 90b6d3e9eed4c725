#ifndef TRANSFER_SPOOL_CLEANUP_H_
#define TRANSFER_SPOOL_CLEANUP_H_

/// Spool files that no call and no execute pass will ever take away: trask removes them
/// after its execute pass once they are old enough, so a broken call or a remote that
/// sends data without its execute file cannot fill the spool directory for good.
namespace trask {

/// Days an orphaned spool file is kept unless the site parameter staledays says else.
inline constexpr long long kStaleDays = 7;

/// A received file's temporary "tm_" name untouched this long is a dead transfer's.
inline constexpr long long kDeadTempSeconds = 24 * 60 * 60;

/// Removes, with a log line each, the temporary files of transfers that died (in the
/// spool and public directories, once kDeadTempSeconds old), and the data files in the
/// spool directory that no work file and no execute file names and the execute files
/// whose input never came, when they are staledays old (0 keeps those for good).
void remove_stale_files();

}  // namespace trask

#endif  // TRANSFER_SPOOL_CLEANUP_H_
