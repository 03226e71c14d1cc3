#include "app/sweep_output.h"

#include <cstring>

#include "app/console.h"
#include "app/console_held.h"
#include "datafiles/failure_points.h"

namespace {

using platform::Outcome;
using platform::Status;

// The texts around a line's key: "\rChecking:  ", and for a purged line
// the progress line wiped and "\rPurged:  ".  Built as the program is
// compiled.
struct ProgressTexts {
  char checking[12];
  char purged[1 + CLEAR_WIDTH + 10];
};

constexpr ProgressTexts make_progress_texts() {
  ProgressTexts texts = {};
  const char checking[] = "\rChecking:  ";
  const char purged[] = "\rPurged:  ";
  for (std::size_t i = 0; i < sizeof texts.checking; ++i) texts.checking[i] = checking[i];
  texts.purged[0] = '\r';
  for (std::size_t i = 0; i < CLEAR_WIDTH; ++i) texts.purged[1 + i] = ' ';
  for (std::size_t i = 0; i < 10; ++i) texts.purged[1 + CLEAR_WIDTH + i] = purged[i];
  return texts;
}

constexpr ProgressTexts PROGRESS = make_progress_texts();

// The bytes of a key shown: as far as its first NUL.
std::size_t shown_length(const KeyText& key) {
  if (WIDE_WORDS && key.length == NAME_KEY_LENGTH) return first_nul(load_key_words(key.bytes));
  const void* nul = std::memchr(key.bytes, '\0', key.length);
  return nul == nullptr ? key.length : static_cast<std::size_t>(static_cast<const char*>(nul) - key.bytes);
}

// The most a line's progress takes where the console is not a terminal.
constexpr std::size_t PROGRESS_MOST = sizeof PROGRESS.checking + sizeof PROGRESS.purged + 2 * NAME_KEY_LENGTH + 2;

// Puts `lead` and the key's shown bytes at `to`; returns where they end.  A
// key of full length is copied whole, as one fixed move, and the bytes past
// those shown are left for the next to overwrite.
template <std::size_t LEAD>
char* put_progress(char* to, const char (&lead)[LEAD], const KeyText& key, std::size_t shown) {
  std::memcpy(to, lead, LEAD);
  if (key.length == NAME_KEY_LENGTH) {
    std::memcpy(to + LEAD, key.bytes, NAME_KEY_LENGTH);
  } else {
    std::memcpy(to + LEAD, key.bytes, shown);
  }
  return to + LEAD + shown;
}

// A line's progress, as it goes to a console that is not a terminal, at
// `to`: "\rChecking:  " and its key, and for a purged line the progress
// line wiped and "\rPurged:  " with the key and a line end.  Returns where
// it ends, at most PROGRESS_MOST bytes on.  Only for a key without an LF.
// Inline, for the batch of lines that calls it is the sweep's hot loop.
inline char* put_line_progress(char* to, const KeyText& key, std::size_t shown, bool purged) {
  to = put_progress(to, PROGRESS.checking, key, shown);
  if (!purged) return to;
  to = put_progress(to, PROGRESS.purged, key, shown);
  *to++ = '\r';
  *to++ = '\n';
  return to;
}

// The same progress printed.  The key's bytes come from callers, so on a
// terminal the console keeps them from steering it; elsewhere the whole
// text goes straight into the console's block.
void print_progress(const KeyText& key, bool purged) {
  const std::size_t shown = shown_length(key);
  // Only the key of a line shorter than a key ends in an LF of its own.
  const bool lf_within = shown > 0 && key.bytes[shown - 1] == '\n';
  if (console_is_terminal() || lf_within) {
    console_print(PROGRESS.checking, sizeof PROGRESS.checking);
    console_print_name(key.bytes, shown);
    if (!purged) return;
    console_print(PROGRESS.purged, sizeof PROGRESS.purged);
    console_print_name(key.bytes, shown);
    console_print("\n", 1);
    return;
  }
  console_put_end(put_line_progress(console_room(), key, shown, purged));
}

// The most a line's progress takes in the console, its LFs made CR LF.
constexpr std::size_t LINE_CONSOLE_MOST = 2 * PROGRESS_MOST;

// Gives the new file the old one's owner, group, mode and list, before any
// byte is written to it: OK, or the first failure that counts.
Status give_access(platform::File output, platform::File old, platform::FileAttributes attributes) {
  // Only a privileged run can give a file away; any other may still give it
  // the old file's group where the runner is among it.  A group the host did
  // not give is no more than anybody to the old file: it gets no more than
  // the old file gave others.
  const bool group_kept = platform::file_set_owner(output, attributes).ok();
  if (!group_kept) attributes.mode &= ~(070u & ~(attributes.mode << 3));
  // Those a list lets in besides the mode keep their access, and no more;
  // without the list the mode gives no one more than the old file did.  The
  // mode goes first, for a list that cannot be carried over leaves it alone;
  // but last where the group is another, for the list would give that group
  // the old one's access, and the mode narrows it.
  for (int step = 0; step < 2; ++step) {
    const bool mode = (step == 0) == group_kept;
    const Status status = mode ? platform::file_set_mode(output, attributes) : platform::file_copy_access(output, old);
    // A file system that keeps no modes (FAT through FUSE), or no lists,
    // gives the file its own, as it does every file.
    if (status.counts()) return status;
  }
  return Status{};
}

}  // namespace

// The new data file takes the place of the old one, so it takes its owner
// and permissions too: a sweep run as root must not lock the board out.
Status SweepOutput::create(const char* name, platform::File old, const char* old_name) {
  name_ = failed_file_ = name;
  const Status removed = platform::file_remove(name);
  // Large blocks only where the console can hold its text back behind them.
  const Status made = writer_.create(name, console_is_terminal() ? STREAM_BUFFER_SIZE : LARGE_BLOCK_SIZE);
  if (!made.ok()) {
    // What stood there and could not be removed is what failed, not the
    // name it left taken.
    const bool stood = !removed.ok() && removed.outcome != Outcome::NOT_FOUND;
    return stood ? removed : made;
  }
  created_ = true;
  platform::FileAttributes attributes;
  const Status read = platform::file_attributes(old, &attributes);
  if (!read.ok()) {
    failed_file_ = old_name;
    return read;
  }
  return give_access(writer_.file(), old, attributes);
}

Status SweepOutput::failed(Status failure) {
  const std::size_t line = line_showing_write_failure(data_end_, pending_, failure.stopped_at);
  console_release(line < pending_ ? console_end_[line] : console_position());
  pending_ = 0;
  failed_file_ = name_;
  return failure;
}

Status SweepOutput::release_console() {
  const Status handed = writer_.hand_over_through(write_handed_by(writer_.position()));
  if (!handed.ok()) return failed(handed);
  console_release(console_position());
  pending_ = 0;
  return Status{};
}

Status SweepOutput::make_room() {
  if (console_room_left() >= LINE_CONSOLE_MOST && pending_ < PENDING_MOST) return Status{};
  return release_console();
}

Status SweepOutput::note_kept(bool rest, const Status& written) {
  if (!rest) ++pending_;
  data_end_[pending_ - 1] = writer_.position();
  if (!rest) console_end_[pending_ - 1] = console_position();
  return written.ok() ? Status{} : failed(written);
}

Status SweepOutput::emit_line(const KeyText& key, const char* text, std::size_t length, LineAnswer answer, bool plain) {
  const Status room = make_room();
  if (!room.ok()) return room;
  print_progress(key, answer == LineAnswer::NOT_FOUND);
  if (answer != LineAnswer::FOUND) return Status{};
  // A failed write shows in note_kept, where the rule places it.
  const Status written = plain ? writer_.write_plain_line(text, length) : writer_.write_line(text, length);
  return note_kept(false, written);
}

Status SweepOutput::emit_plain_batch(const PlainLine* lines, const bool* found, std::size_t count) {
  if (console_is_terminal()) {
    for (std::size_t i = 0; i < count; ++i) {
      const Status emitted = emit_plain(lines[i], found[i] ? LineAnswer::FOUND : LineAnswer::NOT_FOUND);
      if (!emitted.ok()) return emitted;
    }
    return Status{};
  }
  // The console's position at `start`, and the progress put from there.
  char* start = console_room();
  char* end = start;
  char* limit = start + console_room_left();
  std::uint64_t base = console_position();
  for (std::size_t i = 0; i < count; ++i) {
    if (static_cast<std::size_t>(limit - end) < PROGRESS_MOST || pending_ == PENDING_MOST) {
      console_put_end(end);
      const Status released = release_console();
      if (!released.ok()) return released;
      start = end = console_room();
      limit = end + console_room_left();
      base = console_position();
    }
    const KeyText key{lines[i].text, NAME_KEY_LENGTH};
    end = put_line_progress(end, key, shown_length(key), !found[i]);
    if (!found[i]) continue;
    const Status written = writer_.write_plain_line(lines[i].text, lines[i].length);
    data_end_[pending_] = writer_.position();
    console_end_[pending_] = base + static_cast<std::uint64_t>(end - start);
    ++pending_;
    if (!written.ok()) {
      console_put_end(end);
      return failed(written);
    }
  }
  console_put_end(end);
  return Status{};
}

Status SweepOutput::emit_rest(const BankLine& piece) {
  const Status written = writer_.write_line(piece);
  return note_kept(true, written);
}

Status SweepOutput::note_input_failure() { return release_console(); }

Status SweepOutput::finish() {
  const Status closed = writer_.close();
  if (!closed.ok()) return failed(closed);
  // All of the data is on the disk: what the console holds may go.
  pending_ = 0;
  return Status{};
}

Status SweepOutput::take_name(const char* data) {
  // The backup's name must be on the disk before the new data file takes the
  // data file's: a host that kept only the later rename would lose the purged
  // lines.  Synced only now, the directory has mostly gone to the disk with
  // the new file already.  A host that cannot sync a directory keeps its
  // names in its own time.
  (void)platform::directory_sync();
  const Status renamed = platform::file_rename(name_, data);
  if (!renamed.ok()) {
    failed_file_ = renamed.outcome == Outcome::EXISTS ? data : name_;
    return renamed;
  }
  created_ = false;
  // The result stands under its name either way.
  (void)platform::directory_sync();
  return Status{};
}

void SweepOutput::discard() {
  if (!created_) return;
  writer_.discard();
  (void)platform::file_remove(name_);
  created_ = false;
}
