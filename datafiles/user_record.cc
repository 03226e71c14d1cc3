#include "datafiles/user_record.h"

void make_user_names(const char* records, std::size_t count, UserName* names) {
  constexpr KeyWord BLANKS = static_cast<KeyWord>(0x2020202020202020u);
  for (std::size_t k = 0; k < count; ++k, records += USER_RECORD_SIZE) {
    // Each word read from the record, which runs on past them, and the name
    // made in place: one made apart and copied would be read back before
    // its stores were done.
    UserName* name = &names[k];
    const void* nul = std::memchr(records, '\0', NAME_KEY_LENGTH);
    std::size_t length =
        nul == nullptr ? NAME_KEY_LENGTH : static_cast<std::size_t>(static_cast<const char*>(nul) - records);
    const std::size_t whole = length / KEY_WORD_BYTES;
    std::size_t i = 0;
    for (; i < whole; ++i)
      store_key_word(name->words + KEY_WORD_BYTES * i, load_key_word(records + KEY_WORD_BYTES * i));
    if (length % KEY_WORD_BYTES != 0) {
      const KeyWord kept = low_bytes(length % KEY_WORD_BYTES);
      store_key_word(name->words + KEY_WORD_BYTES * i,
                     (load_key_word(records + KEY_WORD_BYTES * i) & kept) | (BLANKS & ~kept));
      ++i;
    }
    for (; i < KEY_WORD_COUNT; ++i) store_key_word(name->words + KEY_WORD_BYTES * i, BLANKS);
    while (length > 0 && records[length - 1] == ' ') --length;
    name->length = length;
  }
}
