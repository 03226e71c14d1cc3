// The ways a run can fail, each equal to the exit status it ends with, and
// the one place that reports them.
#ifndef VXSWEEP_APP_REPORT_H
#define VXSWEEP_APP_REPORT_H

#include "platform/host.h"

enum class FailureCode {
  USAGE_REQUESTED = 1,
  BACKUP_FAILED = 2,
  USER_FILE_UNREADABLE = 3,
  BANK_INPUT_UNREADABLE = 4,
  BANK_OUTPUT_UNWRITABLE = 5,
};

inline constexpr const char PROGRAM_NAME[] = "VXSWEEP";
inline constexpr const char PROGRAM_VERSION[] = VXSWEEP_VERSION;  // the project's version, from the build

// A run's failure: what it reports, and the host's cause where a host call
// failed, or the run's own where it refused the board, with the file it
// failed on as named on the disk.
struct Failure {
  FailureCode code = FailureCode::USAGE_REQUESTED;
  bool with_usage = false;
  const char* file = nullptr;  // none when no host call failed
  platform::Status cause;
  // The words for a refusal of the run's own, in place of the host's.
  const char* refusal = nullptr;
};

// Prints the failure's message, and the usage text when asked, on standard
// output, then its cause, where there is one, as a line on standard error,
// and after it report_console_refusal's line.  Returns the exit status the
// process must end with.
int report_failure(const Failure& failure);

// Where standard output refused a write, one line on standard error that
// says so, "vxsweep: standard output: No space left on device", so that a
// cron job's mail tells the log is cut short.  Call once, as the run ends,
// after everything it prints.
void report_console_refusal();

#endif
