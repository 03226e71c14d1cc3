// Writes a board directory for trying and measuring vxsweep:
//
//   make_board DIRECTORY USERS LINES PURGED_PERCENT [SEED [SHAPE]]
//
// DIRECTORY/USER.BBS gets USERS records of 460 bytes, each a NUL-ended name
// followed by filling.  DIRECTORY/VAULTIX.DAT gets LINES lines of DOS text;
// PURGED_PERCENT of them name no user, the others name users picked at
// random.  The same arguments always give the same bytes.
//
// SHAPE is how the names go: "mixed" (the default), first and last names
// and a number; "board16", "Member of Board 00042", whose first 16
// characters every name shares; "shared29", 29 characters shared and then
// the number.  In those two the lines naming no user take numbers past the
// users', so that they share the users' first characters too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr std::size_t RECORD_SIZE = 460;
constexpr std::size_t NAME_COLUMN = 35;

const char* const FIRST_NAMES[] = {"John", "Mary", "Olaf",  "Ingrid", "Pedro", "Aiko",  "Kwame", "Fatima",
                                   "Lars", "Chen", "Zofia", "Ravi",   "Elena", "Tomas", "Nia",   "Yusuf"};
const char* const LAST_NAMES[] = {"Smith",  "Jones", "Ek",    "Berg",  "Silva", "Tanaka", "Mensah", "Haddad",
                                  "Nilsen", "Wang",  "Nowak", "Patel", "Rossi", "Novak",  "Okafor", "Demir"};

enum class Shape { MIXED, BOARD16, SHARED29 };

std::string numbered(const char* shared, std::uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05lu", static_cast<unsigned long>(number));
  return shared + std::string(digits);
}

std::string user_name(Shape shape, std::uint32_t number) {
  switch (shape) {
    case Shape::BOARD16: return numbered("Member of Board ", number);
    case Shape::SHARED29: return numbered("Member of the Vaultix Board, ", number);
    case Shape::MIXED: break;
  }
  return std::string(FIRST_NAMES[number % 16]) + " " + LAST_NAMES[(number / 16) % 16] + " " + std::to_string(number);
}

// A line's name that no user has.
std::string gone_name(Shape shape, long users, long line) {
  if (shape == Shape::MIXED) return "Gone Away " + std::to_string(line);
  return user_name(shape, static_cast<std::uint32_t>(users + line));
}

bool write_all(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

int usage() {
  std::fputs("usage: make_board DIRECTORY USERS LINES PURGED_PERCENT [SEED [mixed|board16|shared29]]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) return usage();
  const std::string directory = argv[1];
  const long users = std::atol(argv[2]);
  const long lines = std::atol(argv[3]);
  const long purged_percent = std::atol(argv[4]);
  const unsigned long seed = argc >= 6 ? std::strtoul(argv[5], nullptr, 10) : 1;
  const std::string shape_name = argc == 7 ? argv[6] : "mixed";
  Shape shape = Shape::MIXED;
  if (shape_name == "board16") {
    shape = Shape::BOARD16;
  } else if (shape_name == "shared29") {
    shape = Shape::SHARED29;
  } else if (shape_name != "mixed") {
    return usage();
  }
  if (users < 0 || lines < 0 || purged_percent < 0 || purged_percent > 100) return usage();
  if (users == 0 && purged_percent < 100 && lines > 0) return usage();

  // mt19937's output is the same on every host, unlike the distributions.
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));

  std::string user_bytes;
  user_bytes.reserve(static_cast<std::size_t>(users) * RECORD_SIZE);
  for (long i = 0; i < users; ++i) {
    std::string record = user_name(shape, static_cast<std::uint32_t>(i));
    record += '\0';
    while (record.size() < RECORD_SIZE) record += static_cast<char>(random() & 0xff);
    user_bytes += record;
  }

  std::string bank_bytes;
  for (long i = 0; i < lines; ++i) {
    bool purge = static_cast<long>(random() % 100) < purged_percent;
    std::string name = purge
                           ? gone_name(shape, users, i)
                           : user_name(shape, static_cast<std::uint32_t>(random() % static_cast<std::uint32_t>(users)));
    // Bank lines spell names as the add-on was given them: not always in the
    // case the board keeps.
    if (random() % 4 == 0) {
      for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    name.resize(NAME_COLUMN, ' ');
    char data[48];
    std::snprintf(data, sizeof data, "%10lu %10lu %5lu", static_cast<unsigned long>(random() % 1000000),
                  static_cast<unsigned long>(random() % 1000000), static_cast<unsigned long>(random() % 366));
    bank_bytes += name + data + "\r\n";
  }

  if (!write_all(directory + "/USER.BBS", user_bytes) || !write_all(directory + "/VAULTIX.DAT", bank_bytes)) {
    std::fprintf(stderr, "make_board: cannot write into %s\n", directory.c_str());
    return 1;
  }
  return 0;
}
