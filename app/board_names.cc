#include "app/board_names.h"

#include <cstring>

#include "datafiles/name_key.h"
#include "platform/host.h"

namespace {

const char* const DATA_NAME = "vaultix.dat";
const char* const BACKUP_NAME = "vaultix.bak";
const char* const USER_NAME = "user.bbs";
const char* const FAILED_RUN_NAME = "vxsweep.err";

// The board's own files, then the tool's record, which is always made in
// capitals and so tells nothing of how the board is spelled.
constexpr int BOARD_FILES = 3;
constexpr int CANDIDATES = BOARD_FILES + 1;

struct Candidate {
  const char* wanted;
  char* found;
  bool any = false;
};

struct Listing {
  Candidate candidates[CANDIDATES];
  BoardNames* names;
  // Every entry that matched is spelled in capitals.
  bool capitals = true;
};

bool in_capitals(const char* name) {
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') return false;
  }
  return true;
}

void note_twins(BoardNames* names, const char* one, const char* other) {
  if (names->twins[0][0] != '\0') return;
  const bool one_first = std::strcmp(one, other) < 0;
  std::strcpy(names->twins[0], one_first ? one : other);
  std::strcpy(names->twins[1], one_first ? other : one);
}

void consider(const char* name, void* context) {
  Listing* listing = static_cast<Listing*>(context);
  for (int i = 0; i < CANDIDATES; ++i) {
    Candidate& candidate = listing->candidates[i];
    const std::size_t length = std::strlen(candidate.wanted);
    if (std::strlen(name) != length || !equal_ignoring_ascii_case(name, candidate.wanted, length)) continue;
    if (candidate.any) {
      note_twins(listing->names, candidate.found, name);
    } else {
      std::memcpy(candidate.found, name, length + 1);
    }
    candidate.any = true;
    if (i < BOARD_FILES) listing->capitals = listing->capitals && in_capitals(name);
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

platform::Status resolve_board_names(BoardNames* names) {
  Listing listing = {{{DATA_NAME, names->data},
                      {BACKUP_NAME, names->old_backup},
                      {USER_NAME, names->user},
                      {FAILED_RUN_NAME, names->failed_run}},
                     names};
  names->twins[0][0] = names->twins[1][0] = '\0';
  const platform::Status listed = platform::directory_each_name(consider, &listing);
  if (!listed.ok()) {
    for (Candidate& candidate : listing.candidates) candidate.any = false;
    names->twins[0][0] = names->twins[1][0] = '\0';
  }
  // A board in capitals names a missing file as the sysop would look for it.
  bool any = false;
  for (int i = 0; i < BOARD_FILES; ++i) any = any || listing.candidates[i].any;
  for (int i = 0; i < CANDIDATES; ++i) {
    Candidate& candidate = listing.candidates[i];
    if (candidate.any) continue;
    std::strcpy(candidate.found, candidate.wanted);
    if ((any && listing.capitals) || i == BOARD_FILES) to_capitals(candidate.found);
  }
  names->old_backup_found = listing.candidates[1].any;
  names->failed_run_found = listing.candidates[BOARD_FILES].any;
  respell_extension(names->data, "BAK", names->backup);
  respell_extension(names->data, "NEW", names->temporary);
  respell_extension(names->data, "ADD", names->appeared);
  return listed;
}
