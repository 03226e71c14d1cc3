#include "fault_host.h"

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

// The list's parameters are written as platform's own names.
using platform::FarMemory;
using platform::File;
using platform::FileAttributes;
using platform::FileIdentity;
using platform::NameVisitor;
using platform::Status;

FaultPlan plan;
FaultPlanner planner;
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
  const std::string call = std::to_string(planner.calls());
  std::ofstream(control / ("stopped-" + call)).close();
  while (!std::filesystem::exists(control / ("go-" + call))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The file cut short under the tool, by the name it was opened under, as
// another program would cut it.
void truncate_file(const PlannedTruncation& truncation) {
  std::error_code failed;
  std::filesystem::resize_file(truncation.file, truncation.size, failed);
  if (failed)
    std::fprintf(stderr, "fault_driver: cannot truncate %s: %s\n", truncation.file.c_str(), failed.message().c_str());
}

// What the plan does before a call it has counted: ends the process, stops
// it, or traces the call.
void before_call(const char* kind, const std::string& file, std::size_t bytes) {
  if (plan.end_at == planner.calls()) end_process();
  for (const FaultPlan::Append& append : plan.appends) {
    if (append.before == planner.calls()) {
      std::ifstream from(append.from, std::ios::binary);
      std::ofstream(append.file, std::ios::binary | std::ios::app) << from.rdbuf();
    }
  }
  for (long stop : plan.stops) {
    if (stop == planner.calls()) wait_to_go();
  }
  if (trace != nullptr) {
    std::fprintf(trace, "%s %s %zu\n", kind, file.c_str(), bytes);
    // A process ended by a kill must not lose its last lines.
    std::fflush(trace);
  }
}

// One call through the plan; the terminal a plan asks for stands in for
// standard output.
template <CallId CALL, class Result, class Native, class... Arguments>
Result faulted(Native call, Arguments... arguments) {
  if constexpr (!PLANNED<Result>) {
    return call();
  } else {
    const std::string file = call_file(label, arguments...);
    const Status planned = planner.count(CALL, file);
    if (const PlannedTruncation* truncation = planner.truncation_due()) truncate_file(*truncation);
    before_call(call_name(CALL), file, bytes_of(arguments...));
    if constexpr (CALL == CallId::file_is_character_device) {
      const File asked = {arguments...};
      if (planned.ok() && plan.terminal && asked.handle == native().standard_output().handle) return true;
    }
    const Result result = planned_call<CALL, Result>(planned, call, arguments...);
    if constexpr (std::is_same_v<Result, Status>) {
      if (result.ok()) note_opened(arguments...);
    }
    if constexpr (CALL == CallId::file_close) (labels.erase(arguments.handle), ...);
    return result;
  }
}

#define VXSWEEP_FAULT_ENTRY(result, name, parameters, arguments)                                                    \
  .name = [] parameters -> result {                                                                                 \
    return faulted<CallId::name, result>([&] { return native().name arguments; } VXSWEEP_PLAN_ARGUMENTS arguments); \
  },
const platform::Host FAULT_HOST = {VXSWEEP_HOST_CALLS(VXSWEEP_FAULT_ENTRY)};
#undef VXSWEEP_FAULT_ENTRY

}  // namespace

void install_fault_host(const FaultPlan& new_plan, const platform::Host* below) {
  remove_fault_host();
  base = below;
  plan = new_plan;
  planner = FaultPlanner();
  for (const PlannedFailure& failure : plan.failures) planner.add(failure);
  for (const PlannedTruncation& truncation : plan.truncations) planner.add(truncation);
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
      PlannedFailure failure;
      if (!parse_failure(words[++i], &failure)) return false;
      into->failures.push_back(failure);
    } else if (word == "--truncate" && has_value) {
      PlannedTruncation truncation;
      if (!parse_truncation(words[++i], &truncation)) return false;
      into->truncations.push_back(truncation);
    } else if (word == "--stop" && i + 2 < count) {
      into->stops.push_back(std::atol(words[++i]));
      into->control = words[++i];
    } else if (word == "--append" && i + 3 < count) {
      FaultPlan::Append append;
      append.before = std::atol(words[++i]);
      append.file = words[++i];
      append.from = words[++i];
      into->appends.push_back(append);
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
