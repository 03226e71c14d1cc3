/*
 * Checks how resolve_board_names turns the entries of a directory into the board's names. One
 * parameterised test runs for each row of the table at the end: it makes the row's entries as
 * empty files on a fresh MemoryHost, can make the listing fail, and compares what the call filled
 * in. A row expects either a set of names or a pair of twins.
 */
#include "app/board_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "memory_host.h"

namespace {

// What resolve_board_names must give, field by field.
struct Names {
  // The rows fill these by position. The second is the backup entry as found, the fourth the data
  // file's name with its extension respelled, so the two can differ on one board.
  std::string data, old_backup, user, backup, temporary;
};

struct Case {
  const char* name;  // the test's own, letters and digits
  std::vector<std::string> entries;
  Names expected;
  bool unlisted = false;  // the listing fails
  // Two entries of one name, in byte order, where the names are not to be used.
  std::vector<std::string> twins = {"", ""};
};

// GoogleTest finds this by argument-dependent lookup and shows a failed row by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string case_name(const ::testing::TestParamInfo<Case>& tested) { return tested.param.name; }

class ResolveBoardNames : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveBoardNames, FindsEachNameWhateverItsCase) {
  const Case& c = GetParam();
  MemoryHost host;
  // The order of the entries matters: the row with three spellings expects Vaultix.dat and
  // vaultix.dat, the first two written. In byte order VAULTIX.DAT would be listed first and belong
  // to the pair.
  for (const std::string& entry : c.entries) host.write(entry, "");
  if (c.unlisted) host.fail("directory_each_name", 1);
  BoardNames names;
  EXPECT_EQ(resolve_board_names(&names).ok(), !c.unlisted);
  EXPECT_EQ(names.twins[0], c.twins[0]);
  EXPECT_EQ(names.twins[1], c.twins[1]);
  // Rows with twins leave the expected names empty, so comparing them would fail.
  if (!c.twins[0].empty()) return;
  EXPECT_EQ(names.data, c.expected.data);
  EXPECT_EQ(names.old_backup, c.expected.old_backup);
  EXPECT_EQ(names.user, c.expected.user);
  EXPECT_EQ(names.backup, c.expected.backup);
  EXPECT_EQ(names.temporary, c.expected.temporary);
}

// In the row with vaultix.dAt each new letter takes the case of the one it replaces: d, A, t turn
// BAK into bAk. In the row with VAULTIX.DAT and Vaultix.Bak the second entry ends the all-capitals
// rule, so the missing user file is expected as user.bbs.
INSTANTIATE_TEST_SUITE_P(
    Spellings, ResolveBoardNames,
    ::testing::Values(
        Case{"EmptyDirectory", {}, {"vaultix.dat", "vaultix.bak", "user.bbs", "vaultix.bak", "vaultix.new"}},
        Case{"LowerCase",
             {"vaultix.dat", "vaultix.bak", "user.bbs"},
             {"vaultix.dat", "vaultix.bak", "user.bbs", "vaultix.bak", "vaultix.new"}},
        Case{"CapitalsAsCopiedFromDos",
             {"VAULTIX.DAT", "VAULTIX.BAK", "USER.BBS"},
             {"VAULTIX.DAT", "VAULTIX.BAK", "USER.BBS", "VAULTIX.BAK", "VAULTIX.NEW"}},
        Case{"MixedCaseExtensionLetterByLetter",
             {"Vaultix.Dat", "User.Bbs"},
             {"Vaultix.Dat", "vaultix.bak", "User.Bbs", "Vaultix.Bak", "Vaultix.New"}},
        Case{"OddExtensionCase",
             {"vaultix.dAt"},
             {"vaultix.dAt", "vaultix.bak", "user.bbs", "vaultix.bAk", "vaultix.nEw"}},
        Case{"MissingFilesInCapitalsOnABoardInCapitals",
             {"VAULTIX.DAT"},
             {"VAULTIX.DAT", "VAULTIX.BAK", "USER.BBS", "VAULTIX.BAK", "VAULTIX.NEW"}},
        Case{"MissingDataFileInCapitalsBesideTheUserFile",
             {"USER.BBS", "notes.txt"},
             {"VAULTIX.DAT", "VAULTIX.BAK", "USER.BBS", "VAULTIX.BAK", "VAULTIX.NEW"}},
        Case{"MissingFileInLowerCaseOnAMixedBoard",
             {"VAULTIX.DAT", "Vaultix.Bak"},
             {"VAULTIX.DAT", "Vaultix.Bak", "user.bbs", "VAULTIX.BAK", "VAULTIX.NEW"}},
        Case{"BackupSpelledApartFromTheDataFile",
             {"VAULTIX.DAT", "vaultix.bak"},
             {"VAULTIX.DAT", "vaultix.bak", "user.bbs", "VAULTIX.BAK", "VAULTIX.NEW"}},
        Case{"TwoSpellingsOfTheDataFile", {"vaultix.dat", "VAULTIX.DAT"}, {}, false, {"VAULTIX.DAT", "vaultix.dat"}},
        Case{"TwoStrayBackupsBesideTheOneTheDataFileLinksTo",
             {"VAULTIX.DAT", "VAULTIX.BAK", "vaultix.bak"},
             {},
             false,
             {"VAULTIX.BAK", "vaultix.bak"}},
        Case{"TwoSpellingsOfTheUserFile", {"USER.BBS", "VAULTIX.DAT", "user.bbs"}, {}, false, {"USER.BBS", "user.bbs"}},
        Case{"TheFirstPairListedOfThree",
             {"Vaultix.dat", "vaultix.dat", "VAULTIX.DAT"},
             {},
             false,
             {"Vaultix.dat", "vaultix.dat"}},
        Case{"NoLookAlikes",
             {"vaultix.da", "vaultix.data", "xvaultix.dat", "user.bbs.old"},
             {"vaultix.dat", "vaultix.bak", "user.bbs", "vaultix.bak", "vaultix.new"}},
        Case{"UnlistedDirectoryGivesLowerCase",
             {"VAULTIX.DAT", "VAULTIX.BAK", "USER.BBS"},
             {"vaultix.dat", "vaultix.bak", "user.bbs", "vaultix.bak", "vaultix.new"},
             true}),
    case_name);

}  // namespace
