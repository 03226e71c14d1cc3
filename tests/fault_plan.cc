/*
 * Turns the words of a plan into failures and truncations, and decides, call by call, which of
 * them are due. Both parsers split their text with one helper, then read what follows the "=" in
 * their own way, as a cause or as a size. The planner numbers calls from 1, over all files and per
 * file, and matches the plan against those numbers. A caller counts a call first and then asks for
 * the truncation due, since each count replaces the previous answer.
 */
#include "fault_plan.h"

#include <cerrno>
#include <cstdlib>

using platform::Outcome;
using platform::Status;

const FaultCause FAULT_CAUSES[] = {
    {"io", Outcome::HOST_ERROR, EIO},
    {"nospace", Outcome::NO_SPACE, ENOSPC},
    {"denied", Outcome::HOST_ERROR, EACCES},
    {"notfound", Outcome::NOT_FOUND, ENOENT},
    {"unsupported", Outcome::UNSUPPORTED, ENOSYS},
    {"busy", Outcome::BUSY, EAGAIN},
    {"nomemory", Outcome::HOST_ERROR, ENOMEM},
    {"notregular", Outcome::NOT_REGULAR, 0},
    {"toomany", Outcome::HOST_ERROR, EMFILE},
    {"exists", Outcome::EXISTS, EEXIST},
};
const std::size_t FAULT_CAUSE_COUNT = sizeof FAULT_CAUSES / sizeof FAULT_CAUSES[0];

// The index of the name becomes the CallId, so the enum and HOST_CALL_NAMES must keep the same
// order.
bool find_call(const std::string& name, CallId* call) {
  for (std::size_t i = 0; i < platform::HOST_CALL_COUNT; ++i) {
    if (name != platform::HOST_CALL_NAMES[i]) continue;
    *call = static_cast<CallId>(i);
    return true;
  }
  return false;
}

bool cause_status(const std::string& name, CallId call, Status* status) {
  const std::string cause = !name.empty() ? name : call == CallId::directory_lock ? "busy" : "io";
  for (std::size_t i = 0; i < FAULT_CAUSE_COUNT; ++i) {
    if (cause != FAULT_CAUSES[i].name) continue;
    *status = platform::errno_status(FAULT_CAUSES[i].error);
    // Set after errno_status because the table's outcome must win: "notregular" has error 0, which
    // cannot tell its outcome.
    status->outcome = FAULT_CAUSES[i].outcome;
    return true;
  }
  return false;
}

namespace {

// "call:n" or "call@file:n", then "=value" where given, into its parts.
bool parse_planned_call(const std::string& text, CallId* call, std::string* file, long* nth, std::string* value) {
  std::string words = text;
  value->clear();
  // The value is cut off first, so a ':' in it cannot be taken for the one before the number.
  const std::size_t equals = words.find('=');
  if (equals != std::string::npos) {
    *value = words.substr(equals + 1);
    if (value->empty()) return false;
    words.resize(equals);
  }
  // The last colon counts, so a file name may hold colons itself: "file_close@c:/a:2" gives file
  // "c:/a" and number 2.
  const std::size_t colon = words.rfind(':');
  if (colon == std::string::npos) return false;
  const std::size_t at = words.find('@');
  if (!find_call(words.substr(0, at < colon ? at : colon), call)) return false;
  *file = at < colon ? words.substr(at + 1, colon - at - 1) : "";
  *nth = std::atol(words.c_str() + colon + 1);
  // Refuses 0, which atol also gives for text without digits; no call has that number.
  return *nth > 0;
}

}  // namespace

bool parse_failure(const std::string& text, PlannedFailure* failure) {
  std::string cause;
  // The order matters: cause_status needs the call already parsed to choose the usual cause when
  // none is given.
  return parse_planned_call(text, &failure->call, &failure->file, &failure->nth, &cause) &&
         cause_status(cause, failure->call, &failure->cause);
}

bool parse_truncation(const std::string& text, PlannedTruncation* truncation) {
  std::string size;
  if (!parse_planned_call(text, &truncation->call, &truncation->file, &truncation->nth, &size) ||
      truncation->file.empty())
    return false;
  char* end = nullptr;
  truncation->size = std::strtoull(size.c_str(), &end, 10);
  // An empty size needs its own test, since strtoull would stop at its end and leave 0.
  return !size.empty() && *end == '\0';
}

Status FaultPlanner::count(CallId call, const std::string& file) {
  ++total_;
  const long nth = ++calls_[call];
  const long nth_on_file = ++calls_on_file_[{call, file}];
  // One past the last index means none is due, which clears the answer of the call before.
  truncation_due_ = truncations_.size();
  for (std::size_t i = 0; i < truncations_.size(); ++i) {
    const PlannedTruncation& truncation = truncations_[i];
    if (truncation.call == call && truncation.file == file && truncation.nth == nth_on_file) truncation_due_ = i;
  }
  for (const PlannedFailure& failure : failures_) {
    if (failure.call != call) continue;
    // With a file, only calls on that file count: for "file_close@a:2", closes of a, b, a fail at
    // the third. The first match in the order added gives the cause.
    if (failure.file.empty() ? failure.nth == nth : failure.file == file && failure.nth == nth_on_file) {
      return failure.cause;
    }
  }
  return platform::OK_STATUS;
}

// Looks up with find, so asking about a call never counted gives 0 and adds no entry.
long FaultPlanner::calls(CallId call, const std::string& file) const {
  if (file.empty()) {
    const auto found = calls_.find(call);
    return found == calls_.end() ? 0 : found->second;
  }
  const auto found = calls_on_file_.find({call, file});
  return found == calls_on_file_.end() ? 0 : found->second;
}
