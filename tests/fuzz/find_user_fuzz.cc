// find_user over any user file and any key, against the key rule applied to
// every whole record, on the first look-up and on later ones alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datafiles/user_file.h"
#include "fuzz_scratch.h"

namespace {

UserFile users;

// Only a-z fold; a key matches a record when both are 35 bytes long and
// equal under that fold.
bool model_finds(const std::string& file, const NameKey& key) {
  for (std::size_t at = 0; at + USER_RECORD_SIZE <= file.size(); at += USER_RECORD_SIZE) {
    std::string name(file.data() + at, NAME_KEY_LENGTH);
    std::size_t nul = name.find('\0');
    if (nul != std::string::npos) name.replace(nul, std::string::npos, NAME_KEY_LENGTH - nul, ' ');
    if (key.length != NAME_KEY_LENGTH) continue;
    bool same = true;
    for (std::size_t i = 0; i < NAME_KEY_LENGTH && same; ++i) {
      auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
      same = fold(static_cast<unsigned char>(name[i])) == fold(static_cast<unsigned char>(key.bytes[i]));
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

// The first byte gives the key's length, the next bytes the key, the rest
// the user file.  Short inputs give short keys and files.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  NameKey key;
  std::size_t wanted = 1 + data[0] % NAME_KEY_LENGTH;
  // Most keys in real use are full: give them most of the inputs.
  if (data[0] >= 0x80) wanted = NAME_KEY_LENGTH;
  key.length = wanted < size - 1 ? wanted : size - 1;
  std::memcpy(key.bytes, data + 1, key.length);
  const std::string file(reinterpret_cast<const char*>(data) + 1 + key.length, size - 1 - key.length);
  const std::string path = fuzz_file("user.bbs");
  write_whole(path, file.data(), file.size());
  if (!users.open(path.c_str())) std::abort();
  const bool expected = model_finds(file, key);
  for (int look_up = 0; look_up < 2; ++look_up) {
    UserLookup answer = users.find_user(key);
    if (answer != (expected ? UserLookup::FOUND : UserLookup::NOT_FOUND)) std::abort();
  }
  users.close();
  return 0;
}
