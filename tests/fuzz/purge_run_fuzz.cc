// The whole run on a board made from the input: the user names before the
// first pair of 0xFF bytes, one per line, and the bank data file after it.
// An input that starts with 0xFE has its bank data repeated until it holds
// more lines or text than one block of the look-up.  The run must end
// complete, with the backup holding the data as it was, the data file
// holding exactly the lines that name a user, and the console showing the
// progress of a look-up line by line.  It runs in a
// directory of its own, so give it its corpus directories by absolute paths.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/purge_run.h"
#include "datafiles/line_block.h"
#include "datafiles/name_key.h"
#include "datafiles/user_file.h"
#include "fuzz_support.h"
#include "platform/host.h"

namespace {

MODEL unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

MODEL bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != NAME_KEY_LENGTH || b.size() != NAME_KEY_LENGTH) return false;
  for (std::size_t i = 0; i < NAME_KEY_LENGTH; ++i) {
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

MODEL std::string dos_text(const std::string& text) {
  const char* from = text.data();
  const char* const end = from + text.size();
  std::size_t line_ends = 0;
  for (const char* c = from; c != end; ++c) line_ends += *c == '\n';
  std::string out(text.size() + line_ends, '\0');
  char* to = out.data();
  for (const char* c = from; c != end; ++c) {
    if (*c == '\n') *to++ = '\r';
    *to++ = *c;
  }
  return out;
}

// The kept lines, as DOS text, by the rules applied one line at a time, and
// the console's text after the banner.
MODEL std::string expected_data(const std::vector<std::string>& user_keys, const std::string& bank,
                                std::string* console) {
  std::string text(bank.size(), '\0');
  char* to = text.data();
  for (const char* c = bank.data(); c != bank.data() + bank.size() && *c != '\x1a'; ++c) {
    if (*c != '\r') *to++ = *c;
  }
  text.resize(static_cast<std::size_t>(to - text.data()));
  const std::string wipe = "\r" + std::string(79, ' ');
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    const std::string key = line.substr(0, NAME_KEY_LENGTH);
    bool named = false;
    for (const std::string& user : user_keys) named = named || same_key(user, key);
    const std::string shown = key.substr(0, key.find('\0'));
    console->append("\rChecking:  ").append(shown);
    if (named) {
      kept += line;
    } else {
      console->append(wipe).append("\rPurged:  ").append(shown).append("\n");
    }
  }
  *console = dos_text(*console + wipe + "\nComplete.  Thank-you for using VXSWEEP.\n\n");
  return dos_text(kept);
}

// Every input's run is a run of this one process, which is alone in its
// directory: a lock taken anew for each would find the last one's held.
platform::Host alone_in_the_directory() {
  platform::Host host = platform::native_host();
  host.directory_lock = [] { return platform::OK_STATUS; };
  return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("\xff\xff");
  const std::string names = split == std::string::npos ? "" : input.substr(0, split);
  std::string bank = split == std::string::npos ? input : input.substr(split + 2);
  if (size > 0 && data[0] == 0xfe && !bank.empty()) {
    const std::string once = bank;
    const std::size_t lines = static_cast<std::size_t>(std::count(once.begin(), once.end(), '\n'));
    while (bank.size() <= BLOCK_TEXT_SIZE && (lines == 0 || bank.size() / once.size() * lines <= BLOCK_LINES))
      bank += once;
  }

  std::string user_file;
  std::vector<std::string> user_keys;
  for (std::size_t at = 0; split != std::string::npos && at <= names.size();) {
    std::size_t end = names.find('\n', at);
    if (end == std::string::npos) end = names.size();
    std::string record = names.substr(at, end - at).substr(0, USER_RECORD_SIZE - 1);
    at = end + 1;
    std::string key = record.substr(0, record.find('\0')).substr(0, NAME_KEY_LENGTH);
    user_keys.push_back(key + std::string(NAME_KEY_LENGTH - key.size(), ' '));
    record += '\0';
    record.resize(USER_RECORD_SIZE, 'u');
    user_file += record;
  }

  const std::string console = fuzz_file("console");
  static bool prepared = false;
  if (!prepared) {
    // The run prints to standard output and works in the current directory.
    int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(out >= 0 && dup2(out, 1) == 1 && close(out) == 0 && chdir(fuzz_directory_name) == 0);
    static const platform::Host host = alone_in_the_directory();
    platform::use_host(&host);
    prepared = true;
  }
  std::remove("vaultix.bak");
  write_whole(fuzz_file("user.bbs"), user_file.data(), user_file.size());
  write_whole(fuzz_file("vaultix.dat"), bank.data(), bank.size());
  check(purge_run(0) == 0);
  check(read_whole(fuzz_file("vaultix.bak")) == bank);
  std::string progress;
  check(read_whole(fuzz_file("vaultix.dat")) == expected_data(user_keys, bank, &progress));
  const std::string console_text = read_whole(console);
  check(console_text.size() > progress.size());
  check(console_text.compare(console_text.size() - progress.size(), progress.size(), progress) == 0);
  check(console_text.find("Checking") >= console_text.size() - progress.size());
  // Keep the console's file from growing without end.
  check(ftruncate(1, 0) == 0 && lseek(1, 0, SEEK_SET) == 0);
  return 0;
}
