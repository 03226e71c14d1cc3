// Bytes of board files and of the console, as the tests expect them.
#ifndef VXSWEEP_TESTS_BOARD_H
#define VXSWEEP_TESTS_BOARD_H

#include <string>
#include <vector>

// A 460-byte user record: the name, its NUL, and filling that is neither.
std::string user_record(const std::string& name);
std::string user_file(const std::vector<std::string>& names);

// A name filled with blanks to the 35 characters of a name column.
std::string key(const std::string& name);

// A bank line: the name filled with blanks to 35 characters, the data, CR LF.
std::string bank_line(const std::string& name, const std::string& data);

// The console texts, with the line ends the tool puts out.
std::string banner();
std::string usage();
std::string failure(const std::string& message, bool with_usage);
// `key` as the console shows it, line ends already as CR LF.
std::string checking(const std::string& key);
std::string purged(const std::string& key);
std::string closing();

extern const std::string BACKUP_FAILED_TEXT;
extern const std::string USER_FILE_TEXT;
extern const std::string BANK_INPUT_TEXT;
extern const std::string BANK_OUTPUT_TEXT;

#endif
