// A table of host calls put in front of the native one: it counts every
// call, can trace each with the file it is on, and can make a chosen call
// fail, stop the process before it until told to go on, or end the process
// before it, as a kill would.
#ifndef VXSWEEP_TESTS_FAULT_HOST_H
#define VXSWEEP_TESTS_FAULT_HOST_H

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "platform/host.h"

struct FaultPlan {
  // The calls that fail, with their causes.
  std::vector<PlannedFailure> failures;
  // The files truncated before a call, as another program would.
  std::vector<PlannedTruncation> truncations;
  // Before each of these calls, counted over all kinds, the process creates
  // `control`/stopped-N, then waits until `control`/go-N exists.
  std::vector<long> stops;
  std::string control;
  // Before the `end_at`th call of any kind the process ends at once.
  long end_at = 0;
  // Before the `before`th call of any kind, the bytes of `from` are put at
  // the end of `file`, which is made where it is missing: as a door that
  // writes the board's data file by its name, or through a handle it kept,
  // would.  From a file, for a command line cannot carry every byte.
  struct Append {
    long before = 0;
    std::string file;
    std::string from;
  };
  std::vector<Append> appends;
  // One line per call is appended here: "kind file bytes".
  std::string trace;
  // Standard output is taken for a terminal.
  bool terminal = false;
};

// One line of a trace.
struct HostCall {
  std::string kind;
  std::string file;  // the name it was opened under, "stdout", or "-"
  std::size_t bytes = 0;
};

inline std::vector<HostCall> parse_trace(const std::string& text) {
  std::vector<HostCall> calls;
  std::istringstream lines(text);
  HostCall call;
  while (lines >> call.kind >> call.file >> call.bytes) calls.push_back(call);
  return calls;
}

// The exit status of a process ended by its plan, where it is not killed.
inline constexpr int ENDED_BY_PLAN = 86;

// Puts the plan in front of `below`, the host's own table when null.
void install_fault_host(const FaultPlan& plan, const platform::Host* below = nullptr);
void remove_fault_host();

// A plan from the words of a command line: --fail KIND[@FILE]:N[=CAUSE]
// (the words parse_failure reads; CAUSE one of FAULT_CAUSES),
// --truncate KIND@FILE:N=SIZE (those parse_truncation reads), --stop N DIR,
// --end N, --append N FILE FROM, --trace FILE, --terminal, and -- before the
// tool's own words.  --fail, --truncate, --stop and --append may each be
// given more than once.  False on a word it does not know.
// `used` is the number of words it took.
bool parse_fault_plan(int count, const char* const* words, FaultPlan* plan, int* used);

#endif
