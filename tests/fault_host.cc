#include "fault_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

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
using platform::LockResult;
using platform::NameVisitor;

FaultPlan plan;
long calls = 0;
std::map<std::string, long> kind_calls;
// The name each open file was opened under.
std::map<long, std::string> labels;
std::FILE* trace = nullptr;

const platform::Host& native() { return platform::native_host(); }

std::string label(File file) {
  if (file.handle == native().standard_output().handle) return "stdout";
  auto found = labels.find(file.handle);
  return found == labels.end() ? "-" : found->second;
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
bool intercept(const char* kind, const std::string& file, std::size_t bytes = 0) {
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

File opened(File file, const char* name) {
  if (platform::file_is_open(file)) labels[file.handle] = name;
  return file;
}

bool fault_is_character_device(File file) {
  if (intercept("terminal", label(file))) return false;
  if (plan.terminal && file.handle == native().standard_output().handle) return true;
  return native().file_is_character_device(file);
}

LockResult fault_lock() {
  if (intercept("lock", ".")) {
    if (plan.lock_error == "unsupported") return LockResult::UNSUPPORTED;
    return plan.lock_error == "failed" ? LockResult::FAILED : LockResult::BUSY;
  }
  return native().directory_lock();
}

bool fault_each_name(NameVisitor visit, void* context) {
  return !intercept("list", ".") && native().directory_each_name(visit, context);
}

bool fault_sync_directory() { return !intercept("dirsync", ".") && native().directory_sync(); }

bool fault_is_regular(const char* name) { return !intercept("stat", name) && native().file_is_regular(name); }

bool fault_remove(const char* name) { return !intercept("remove", name) && native().file_remove(name); }

bool fault_rename(const char* from, const char* to) {
  return !intercept("rename", from) && native().file_rename(from, to);
}

File fault_open_read(const char* name) {
  return intercept("open", name) ? File{} : opened(native().file_open_read(name), name);
}

File fault_create_new(const char* name) {
  return intercept("create", name) ? File{} : opened(native().file_create_new(name), name);
}

long fault_read(File file, void* buffer, std::size_t size) {
  return intercept("read", label(file), size) ? -1 : native().file_read(file, buffer, size);
}

bool fault_rewind(File file) { return !intercept("rewind", label(file)) && native().file_rewind(file); }

bool fault_write(File file, const void* bytes, std::size_t size) {
  return !intercept("write", label(file), size) && native().file_write(file, bytes, size);
}

bool fault_sync(File file) { return !intercept("sync", label(file)) && native().file_sync(file); }

// A close that fails still lets go of the file, as hosts do.
bool fault_close(File file) {
  const bool fail = intercept("close", label(file));
  labels.erase(file.handle);
  return native().file_close(file) && !fail;
}

bool fault_attributes(File file, FileAttributes* attributes) {
  return !intercept("fstat", label(file)) && native().file_attributes(file, attributes);
}

bool fault_set_mode(File file, const FileAttributes& attributes) {
  return !intercept("chmod", label(file)) && native().file_set_mode(file, attributes);
}

bool fault_set_owner(File file, const FileAttributes& attributes) {
  return !intercept("chown", label(file)) && native().file_set_owner(file, attributes);
}

void fault_exit(int status) {
  if (trace != nullptr) std::fclose(trace);
  trace = nullptr;
  native().process_exit(status);
}

const platform::Host FAULT_HOST = {
    .process_startup = [] { native().process_startup(); },
    .standard_output = [] { return native().standard_output(); },
    .file_is_character_device = fault_is_character_device,
    .process_exit = fault_exit,
    .directory_lock = fault_lock,
    .directory_each_name = fault_each_name,
    .directory_sync = fault_sync_directory,
    .file_is_regular = fault_is_regular,
    .file_remove = fault_remove,
    .file_rename = fault_rename,
    .file_open_read = fault_open_read,
    .file_create_new = fault_create_new,
    .file_read = fault_read,
    .file_rewind = fault_rewind,
    .file_write = fault_write,
    .file_sync = fault_sync,
    .file_close = fault_close,
    .file_attributes = fault_attributes,
    .file_set_mode = fault_set_mode,
    .file_set_owner = fault_set_owner,
};

// "kind:n" or "kind@file:n"
bool parse_failure(const std::string& text, FaultPlan* into) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::size_t at = text.find('@');
  into->fail_kind = text.substr(0, std::min(at, colon));
  if (at < colon) into->fail_file = text.substr(at + 1, colon - at - 1);
  into->fail_at = std::atol(text.c_str() + colon + 1);
  return into->fail_at > 0;
}

}  // namespace

void install_fault_host(const FaultPlan& new_plan) {
  remove_fault_host();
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
    } else if (word == "--lock-error" && has_value) {
      into->lock_error = words[++i];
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
