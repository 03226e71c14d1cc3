#include "platform/command_tail.h"

namespace platform {

int command_tail_words(const char* tail, std::size_t length) {
  int words = 0;
  bool quoted = false;
  // Whether the word being read has a character of its own yet.
  bool in_word = false;
  for (std::size_t i = 0; i < length && tail[i] != '\r'; ++i) {
    const char c = tail[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words;
}

}  // namespace platform
