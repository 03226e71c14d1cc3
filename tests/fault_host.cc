#include "fault_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <type_traits>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#endif

#include "platform/host.h"

namespace {

using platform::File;
using platform::FileAttributes;
using platform::FileIdentity;
using platform::NameVisitor;
using platform::Outcome;
using platform::Status;

FaultPlan plan;
long calls = 0;
std::map<std::string, long> kind_calls;
// The name each open file was opened under.
std::map<long, std::string> labels;
std::FILE* trace = nullptr;

// The table the plan stands in front of: the host's own, unless told.
const platform::Host* base = nullptr;

const platform::Host& native() { return base != nullptr ? *base : platform::native_host(); }

std::string label(File file) {
  if (file.handle == native().standard_output().handle) return "stdout";
  if (file.handle == native().standard_error().handle) return "stderr";
  auto found = labels.find(file.handle);
  return found == labels.end() ? "-" : found->second;
}

// The file a call is on: the name it is given, the open file's name, or the
// current directory.
std::string label_of() { return "."; }
template <class... Rest>
std::string label_of(const char* name, Rest...) {
  return name;
}
template <class... Rest>
std::string label_of(File file, Rest...) {
  return label(file);
}
template <class... Rest>
std::string label_of(NameVisitor, Rest...) {
  return ".";
}
template <class... Rest>
std::string label_of(std::uint64_t*, Rest...) {
  return ".";
}
template <class... Rest>
std::string label_of(void*, Rest...) {
  return "memory";
}
template <class... Rest>
std::string label_of(std::size_t, Rest...) {
  return "memory";
}

// The bytes a read or a write is asked to move.
std::size_t bytes_of(File, void*, std::size_t size, std::size_t*) { return size; }
std::size_t bytes_of(File, const void*, std::size_t size, std::size_t*) { return size; }
template <class... Arguments>
std::size_t bytes_of(const Arguments&...) {
  return 0;
}

// After an open or a create, the file's name for the trace and the plans.
void note_opened(const char* name, File* file) {
  if (platform::file_is_open(*file)) labels[file->handle] = name;
}
template <class... Arguments>
void note_opened(const Arguments&...) {}

// The handle a close lets go of.
long closed_handle(File file) { return file.handle; }
template <class... Arguments>
long closed_handle(const Arguments&...) {
  return -1;
}

[[noreturn]] void end_process() {
  if (trace != nullptr) std::fflush(trace);
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), ENDED_BY_PLAN);
#else
  std::raise(SIGKILL);
#endif
  std::_Exit(ENDED_BY_PLAN);
}

void wait_to_go() {
  const std::filesystem::path control(plan.control);
  const std::string call = std::to_string(calls);
  std::ofstream(control / ("stopped-" + call)).close();
  while (!std::filesystem::exists(control / ("go-" + call))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Counts a call; true when it is the one to fail.
bool intercept(const char* kind, const std::string& file, std::size_t bytes) {
  ++calls;
  const bool counted = plan.fail_file.empty() || plan.fail_file == file;
  const long nth = counted ? ++kind_calls[kind] : 0;
  if (plan.end_at == calls) end_process();
  for (long stop : plan.stops) {
    if (stop == calls) wait_to_go();
  }
  if (trace != nullptr) {
    std::fprintf(trace, "%s %s %zu\n", kind, file.c_str(), bytes);
    // A process ended by a kill must not lose its last lines.
    std::fflush(trace);
  }
  return plan.fail_at == nth && plan.fail_kind == kind;
}

// The status the plan's failing call gives.
Status planned_status(const char* kind) {
  std::string cause = plan.cause;
  if (cause.empty()) cause = std::strcmp(kind, "directory_lock") == 0 ? "busy" : "io";
  Status status;
  if (cause == "notregular") {
    status.outcome = Outcome::NOT_REGULAR;
    return status;
  }
  for (std::size_t i = 0; i < FAULT_CAUSE_COUNT; ++i) {
    if (cause == FAULT_CAUSES[i].name) status = platform::errno_status(FAULT_CAUSES[i].error);
  }
  if (cause == "busy") status.outcome = Outcome::BUSY;
  return status;
}

// One call through the plan.  The calls that only tell the process's own
// streams apart are not counted.
template <class Result, class Native, class... Arguments>
Result faulted(const char* kind, Native call, Arguments... arguments) {
  if constexpr (std::is_same_v<Result, void> || std::is_same_v<Result, File>) {
    return call();
  } else {
    const bool fail = intercept(kind, label_of(arguments...), bytes_of(arguments...));
    if constexpr (std::is_same_v<Result, bool>) {
      // The terminal a plan asks for stands in for standard output.
      const File file = {arguments...};
      if (fail) return false;
      const bool asks_terminal = std::strcmp(kind, "file_is_character_device") == 0;
      if (plan.terminal && asks_terminal && file.handle == native().standard_output().handle) return true;
      return call();
    } else {
      if (!fail) {
        Status status = call();
        if (status.ok()) note_opened(arguments...);
        if (std::strcmp(kind, "file_close") == 0) labels.erase(closed_handle(arguments...));
        return status;
      }
      // A close that fails still lets go of the file, as hosts do.
      if (std::strcmp(kind, "file_close") == 0) {
        (void)call();
        labels.erase(closed_handle(arguments...));
      }
      return planned_status(kind);
    }
  }
}

#define VXSWEEP_FAULT_ENTRY(result, name, parameters, arguments)                                              \
  .name = [] parameters -> result {                                                                           \
    return faulted<result>(#name, [&] { return native().name arguments; } VXSWEEP_FAULT_ARGUMENTS arguments); \
  },
#define VXSWEEP_FAULT_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__
const platform::Host FAULT_HOST = {VXSWEEP_HOST_CALLS(VXSWEEP_FAULT_ENTRY)};
#undef VXSWEEP_FAULT_ARGUMENTS
#undef VXSWEEP_FAULT_ENTRY

// "kind:n", "kind@file:n", either with "=cause"
bool parse_failure(const std::string& text, FaultPlan* into) {
  std::string spec = text;
  const std::size_t equals = spec.find('=');
  if (equals != std::string::npos) {
    into->cause = spec.substr(equals + 1);
    spec = spec.substr(0, equals);
    bool known = into->cause == "notregular";
    for (std::size_t i = 0; i < FAULT_CAUSE_COUNT; ++i) known = known || into->cause == FAULT_CAUSES[i].name;
    if (!known) return false;
  }
  const std::size_t colon = spec.rfind(':');
  if (colon == std::string::npos) return false;
  const std::size_t at = spec.find('@');
  into->fail_kind = spec.substr(0, std::min(at, colon));
  if (at < colon) into->fail_file = spec.substr(at + 1, colon - at - 1);
  into->fail_at = std::atol(spec.c_str() + colon + 1);
  bool known = false;
  for (std::size_t i = 0; i < platform::HOST_CALL_COUNT; ++i)
    known = known || into->fail_kind == platform::HOST_CALL_NAMES[i];
  return known && into->fail_at > 0;
}

}  // namespace

const FaultCause FAULT_CAUSES[] = {
    {"io", EIO},      {"nospace", ENOSPC},  {"denied", EACCES}, {"notfound", ENOENT}, {"unsupported", ENOSYS},
    {"busy", EAGAIN}, {"nomemory", ENOMEM},
};
const std::size_t FAULT_CAUSE_COUNT = sizeof FAULT_CAUSES / sizeof FAULT_CAUSES[0];

void install_fault_host(const FaultPlan& new_plan, const platform::Host* below) {
  remove_fault_host();
  base = below;
  plan = new_plan;
  calls = 0;
  kind_calls.clear();
  labels.clear();
  if (!plan.trace.empty()) trace = std::fopen(plan.trace.c_str(), "a");
  platform::use_host(&FAULT_HOST);
}

void remove_fault_host() {
  platform::use_host(nullptr);
  if (trace != nullptr) std::fclose(trace);
  trace = nullptr;
}

bool parse_fault_plan(int count, const char* const* words, FaultPlan* into, int* used) {
  int i = 0;
  for (; i < count && std::strncmp(words[i], "--", 2) == 0; ++i) {
    const std::string word = words[i];
    const bool has_value = i + 1 < count;
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--terminal") {
      into->terminal = true;
    } else if (word == "--fail" && has_value) {
      if (!parse_failure(words[++i], into)) return false;
    } else if (word == "--stop" && i + 2 < count) {
      into->stops.push_back(std::atol(words[++i]));
      into->control = words[++i];
    } else if (word == "--end" && has_value) {
      into->end_at = std::atol(words[++i]);
    } else if (word == "--trace" && has_value) {
      into->trace = words[++i];
    } else {
      return false;
    }
  }
  *used = i;
  return true;
}
