// The ways a run can fail, each equal to the exit status it ends with.
#ifndef VXSWEEP_APP_REPORT_H
#define VXSWEEP_APP_REPORT_H

enum FailureCode {
  USAGE_REQUESTED = 1,
  BACKUP_FAILED = 2,
  USER_FILE_UNREADABLE = 3,
  BANK_INPUT_UNREADABLE = 4,
  BANK_OUTPUT_UNWRITABLE = 5,
};

inline constexpr const char PROGRAM_NAME[] = "VXSWEEP";
inline constexpr const char PROGRAM_VERSION[] = VXSWEEP_VERSION;  // the project's version, from the build

// Prints the failure's message, and the usage text when asked, then ends the
// process with `code` as its exit status.
[[noreturn]] void report_failure(FailureCode code, bool with_usage);

#endif
