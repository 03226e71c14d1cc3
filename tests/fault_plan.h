// What a fault plan says, and how it counts and fails the host calls, for
// both tables the tests put in front of the tool: the memory host of the
// unit tests and the fault host that the walks run the tool behind.
//
// Both count the same calls, by the names in platform/host.h's list and the
// file each is on, and fail them with causes from one table.  A call that a
// plan fails does nothing and empties its outputs; a close still lets go of
// the file and a listing still shows its names, as hosts' do; a question
// answers false.  A new host call needs nothing here: the list gives it all.
#ifndef VXSWEEP_TESTS_FAULT_PLAN_H
#define VXSWEEP_TESTS_FAULT_PLAN_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/host.h"

// One value for each host call, in the list's order and named as the calls.
#define VXSWEEP_CALL_ID(result, name, parameters, arguments) name,
enum class CallId : std::size_t { VXSWEEP_HOST_CALLS(VXSWEEP_CALL_ID) };
#undef VXSWEEP_CALL_ID

inline const char* call_name(CallId call) { return platform::HOST_CALL_NAMES[static_cast<std::size_t>(call)]; }

// The call of that name; false when no host call has it.
bool find_call(const std::string& name, CallId* call);

// The causes a plan can give a failing call, each the Status it stands for
// on every host: an errno value with the outcome that the host's own
// errno_status gives it, but for "busy", a lock another process holds, and
// "notregular", which no errno value stands for.
struct FaultCause {
  const char* name;
  platform::Outcome outcome;
  int error;
};
extern const FaultCause FAULT_CAUSES[];
extern const std::size_t FAULT_CAUSE_COUNT;

// The status of the cause named, or of the call's usual cause when `name`
// is empty: "busy" for the lock, "io" for every other call.  False for a
// name not in FAULT_CAUSES.
bool cause_status(const std::string& name, CallId call, platform::Status* status);

// One failure a plan asks for: the `nth` call of `call` fails with `cause`,
// counted over all files, or over `file` alone when it is given.
struct PlannedFailure {
  CallId call = CallId::process_startup;
  long nth = 0;
  std::string file;
  platform::Status cause;
};

// A failure from its words, "call:n" or "call@file:n", either with
// "=cause"; false on words it cannot read.
bool parse_failure(const std::string& text, PlannedFailure* failure);

// A file another program cuts short while the tool reads it: before the
// `nth` call of `call` on `file`, the file is truncated to `size` bytes.
struct PlannedTruncation {
  CallId call = CallId::process_startup;
  long nth = 0;
  std::string file;
  std::uint64_t size = 0;
};

// A truncation from its words, "call@file:n=size"; false on words it
// cannot read.
bool parse_truncation(const std::string& text, PlannedTruncation* truncation);

// Counts the calls and tells which of them fail.
class FaultPlanner {
 public:
  void add(const PlannedFailure& failure) { failures_.push_back(failure); }
  void add(const PlannedTruncation& truncation) { truncations_.push_back(truncation); }
  // Counts a call on `file`: the cause the plan fails it with, or OK.
  platform::Status count(CallId call, const std::string& file);
  // The truncation due before the call just counted, or null: the host
  // truncates the file before it makes the call.
  const PlannedTruncation* truncation_due() const {
    return truncation_due_ < truncations_.size() ? &truncations_[truncation_due_] : nullptr;
  }
  // How many calls of `call` were counted, over all files or on `file`.
  long calls(CallId call, const std::string& file = "") const;
  // How many calls were counted, of every kind.
  long calls() const { return total_; }

 private:
  std::vector<PlannedFailure> failures_;
  std::vector<PlannedTruncation> truncations_;
  std::size_t truncation_due_ = 0;  // an index into truncations_, past its end for none
  std::map<CallId, long> calls_;
  std::map<std::pair<CallId, std::string>, long> calls_on_file_;
  long total_ = 0;
};

// The calls a plan can fail: those that answer.  The process's own streams
// are handed out and memory given back, neither of which can fail.
template <class Result>
inline constexpr bool PLANNED = !std::is_void_v<Result> && !std::is_same_v<Result, platform::File>;

// The file a call is on, as plans and traces name it: the name it is given,
// the name an open file was opened under (`label` tells it), "." for the
// current directory, "memory" for memory.
template <class Label>
std::string call_file(const Label&) {
  return ".";
}
template <class Label, class... Rest>
std::string call_file(const Label&, const char* name, Rest...) {
  return name;
}
template <class Label, class... Rest>
std::string call_file(const Label& label, platform::File file, Rest...) {
  return label(file);
}
template <class Label, class... Rest>
std::string call_file(const Label&, platform::NameVisitor, Rest...) {
  return ".";
}
template <class Label, class... Rest>
std::string call_file(const Label&, std::uint64_t*, Rest...) {
  return ".";
}
template <class Label, class... Rest>
std::string call_file(const Label&, void*, Rest...) {
  return "memory";
}
template <class Label, class... Rest>
std::string call_file(const Label&, std::size_t, Rest...) {
  return "memory";
}

// Gives every value a call fills through a pointer its empty value.  A
// buffer to read into is no value, nor is a visitor's context.
inline void empty_outputs() {}
template <class First, class... Rest>
void empty_outputs(First first, Rest... rest) {
  if constexpr (std::is_pointer_v<First>) {
    using Target = std::remove_pointer_t<First>;
    if constexpr (std::is_object_v<Target> && !std::is_const_v<Target>) *first = Target{};
  }
  empty_outputs(rest...);
}

// What a call does when the plan gives it `planned`: `perform` when that is
// OK; else nothing but what hosts do even when they fail (a close lets go
// of the file, a listing has shown what it got), and the planned cause, or
// false for a question.
template <CallId CALL, class Result, class Perform, class... Arguments>
Result planned_call(const platform::Status& planned, Perform perform, Arguments... arguments) {
  if (planned.ok()) return perform();
  if constexpr (std::is_same_v<Result, bool>) {
    return false;
  } else {
    if constexpr (CALL == CallId::file_close || CALL == CallId::directory_each_name) {
      (void)perform();
    } else {
      empty_outputs(arguments...);
    }
    return planned;
  }
}

// The words of a host call's arguments, after a comma, for the tables'
// entries: VXSWEEP_PLAN_ARGUMENTS (file, buffer) gives ", file, buffer".
#define VXSWEEP_PLAN_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__

#endif
