/*
 * Matches one listing of the current directory against the three fixed names and settles on a
 * spelling for each. Every entry passes through consider, which writes the best match so far
 * straight into the caller's BoardNames through the Candidate pointers. Names without a match are
 * filled in afterwards, and the backup and temporary names come last because they copy the letter
 * case of the finished data name.
 */
#include "app/board_names.h"

#include <cstring>

#include "datafiles/name_key.h"
#include "platform/host.h"

namespace {

const char* const DATA_NAME = "vaultix.dat";
const char* const BACKUP_NAME = "vaultix.bak";
const char* const USER_NAME = "user.bbs";

struct Candidate {
  const char* wanted;
  char* found;
  // Guards `found`, whose bytes are not set until the first match.
  bool any = false;
  // Every entry that matched is spelled in capitals.
  bool capitals = true;
};

// Lower: 0, upper: 1, mixed: 2.
int spelling_rank(const char* name) {
  bool lower = false;
  bool upper = false;
  for (const char* c = name; *c != '\0'; ++c) {
    lower = lower || (*c >= 'a' && *c <= 'z');
    upper = upper || (*c >= 'A' && *c <= 'Z');
  }
  return lower && upper ? 2 : upper ? 1 : 0;
}

// A strict order, so the result does not depend on the order in which the host lists entries.
bool better_spelling(const char* name, const char* best) {
  int rank = spelling_rank(name);
  int best_rank = spelling_rank(best);
  return rank != best_rank ? rank < best_rank : std::strcmp(name, best) < 0;
}

void consider(const char* name, void* context) {
  Candidate* candidates = static_cast<Candidate*>(context);
  for (int i = 0; i < 3; ++i) {
    Candidate& candidate = candidates[i];
    std::size_t length = std::strlen(candidate.wanted);
    // The equal length also bounds the copy below: the longest wanted name takes 12 bytes with its
    // terminator, of 13.
    if (std::strlen(name) != length || !equal_ignoring_ascii_case(name, candidate.wanted, length)) continue;
    if (!candidate.any || better_spelling(name, candidate.found)) std::memcpy(candidate.found, name, length + 1);
    candidate.any = true;
    // Counts losing matches too: "Vaultix.dat" beside "VAULTIX.DAT" clears it, though the capitals
    // are kept as found.
    candidate.capitals = candidate.capitals && spelling_rank(name) == 1;
  }
}

void to_capitals(char* name) {
  for (char* c = name; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
}

// `data` with the three letters of its extension replaced by those of
// `extension` (in capitals), each in the case of the letter it replaces.
void respell_extension(const char* data, const char* extension, char* out) {
  std::size_t length = std::strlen(data);
  std::memcpy(out, data, length + 1);
  for (std::size_t i = 0; i < 3; ++i) {
    char original = data[length - 3 + i];
    bool lower = original >= 'a' && original <= 'z';
    out[length - 3 + i] = lower ? static_cast<char>(extension[i] - 'A' + 'a') : extension[i];
  }
}

}  // namespace

void resolve_board_names(BoardNames* names) {
  Candidate candidates[3] = {{DATA_NAME, names->data}, {BACKUP_NAME, names->old_backup}, {USER_NAME, names->user}};
  if (!platform::directory_each_name(consider, candidates).ok()) {
    // Drops matches made before the listing failed; the loop below overwrites their names.
    for (Candidate& candidate : candidates) candidate.any = false;
  }
  // A board in capitals names a missing file as the sysop would look for it.
  bool any = false;
  bool capitals = true;
  for (const Candidate& candidate : candidates) {
    any = any || candidate.any;
    capitals = capitals && candidate.capitals;
  }
  for (Candidate& candidate : candidates) {
    if (candidate.any) continue;
    std::strcpy(candidate.found, candidate.wanted);
    // `capitals` is still true when nothing matched, so `any` is what keeps an empty directory in
    // lower case.
    if (any && capitals) to_capitals(candidate.found);
  }
  respell_extension(names->data, "BAK", names->backup);
  respell_extension(names->data, "NEW", names->temporary);
}
