#include "app/board_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"

namespace {

struct Case {
  const char* what;
  std::vector<std::string> entries;
  std::string data, old_backup, user, backup, temporary;
};

TEST(ResolveBoardNames, FindsEachNameWhateverItsCase) {
  const Case cases[] = {
      {"empty directory", {}, "vaultix.dat", "vaultix.bak", "user.bbs", "vaultix.bak", "vaultix.new"},
      {"lower case", {"vaultix.dat", "vaultix.bak", "user.bbs"},
       "vaultix.dat", "vaultix.bak", "user.bbs", "vaultix.bak", "vaultix.new"},
      {"capitals, as copied from DOS", {"VAULTIX.DAT", "VAULTIX.BAK", "USER.BBS"},
       "VAULTIX.DAT", "VAULTIX.BAK", "USER.BBS", "VAULTIX.BAK", "VAULTIX.NEW"},
      {"mixed case, extension letter by letter", {"Vaultix.Dat", "User.Bbs"},
       "Vaultix.Dat", "vaultix.bak", "User.Bbs", "Vaultix.Bak", "Vaultix.New"},
      {"odd extension case", {"vaultix.dAt"}, "vaultix.dAt", "vaultix.bak", "user.bbs", "vaultix.bAk", "vaultix.nEw"},
      {"backup spelled apart from the data file", {"VAULTIX.DAT", "vaultix.bak"},
       "VAULTIX.DAT", "vaultix.bak", "user.bbs", "VAULTIX.BAK", "VAULTIX.NEW"},
      {"lower case preferred", {"VAULTIX.DAT", "Vaultix.dat", "vaultix.dat"},
       "vaultix.dat", "vaultix.bak", "user.bbs", "vaultix.bak", "vaultix.new"},
      {"then upper case", {"Vaultix.dat", "VAULTIX.DAT", "vaultiX.dat"},
       "VAULTIX.DAT", "vaultix.bak", "user.bbs", "VAULTIX.BAK", "VAULTIX.NEW"},
      {"then the first in byte order", {"vaultiX.dat", "Vaultix.dat", "vAultix.dat"},
       "Vaultix.dat", "vaultix.bak", "user.bbs", "Vaultix.bak", "Vaultix.new"},
      {"no look-alikes", {"vaultix.da", "vaultix.data", "xvaultix.dat", "user.bbs.old"},
       "vaultix.dat", "vaultix.bak", "user.bbs", "vaultix.bak", "vaultix.new"},
  };
  const std::filesystem::path home = std::filesystem::current_path();
  for (const Case& c : cases) {
    ScratchDir scratch;
    for (const std::string& entry : c.entries) scratch.write(entry, "");
    // Hosts that ignore case keep only one of the spellings: skip the cases
    // that need several.
    const std::string listing = scratch.listing();
    if (static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')) != c.entries.size()) continue;
    std::filesystem::current_path(scratch.path());
    BoardNames names;
    resolve_board_names(&names);
    std::filesystem::current_path(home);
    EXPECT_EQ(names.data, c.data) << c.what;
    EXPECT_EQ(names.old_backup, c.old_backup) << c.what;
    EXPECT_EQ(names.user, c.user) << c.what;
    EXPECT_EQ(names.backup, c.backup) << c.what;
    EXPECT_EQ(names.temporary, c.temporary) << c.what;
  }
}

}  // namespace
