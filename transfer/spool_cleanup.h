#ifndef TRANSFER_SPOOL_CLEANUP_H_
#define TRANSFER_SPOOL_CLEANUP_H_

/// Spool files that no call and no execute pass will ever take away: trask removes them
/// after its execute pass once they are old enough, so a broken call or a remote that
/// sends data without its execute file cannot fill the spool directory for good.
namespace trask {

/// Days an orphaned spool file is kept unless the site parameter staledays says else.
inline constexpr long long kStaleDays = 7;

/// Removes, with a log line each, the data files in the spool directory that no work
/// file and no execute file names, and the execute files whose input never came, when
/// they are staledays old (0 keeps them for good).
void remove_stale_files();

}  // namespace trask

#endif  // TRANSFER_SPOOL_CLEANUP_H_
