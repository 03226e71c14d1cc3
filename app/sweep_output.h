// The sweep's output: the new data file from the moment it is made until it
// takes the data file's name or is given up, and the progress the console
// holds back behind it.  One object owns both, so that the rule of where a
// failure shows lives in one place.
//
//   create ──▶ created ──emit…──▶ written ──finish──▶ synced ──take_name──▶ renamed
//                 │                  │                  │          │
//                 └──────────────────┴──────────────────┴──────────┴──discard──▶ gone
//
// A failure of the new file shows where a writer of 512-byte blocks would
// have met it: at the kept line whose data carried the first byte that did
// not reach the file, or at its close.  The console then shows the progress
// it held up to that line's, and nothing after.  A failure of an input shows
// after all the progress held, unless a failure of the new file that the
// small blocks would have met by then shows first.  Every call returns the
// output's own failure, OK where there is none; after one, only discard.
#ifndef VXSWEEP_APP_SWEEP_OUTPUT_H
#define VXSWEEP_APP_SWEEP_OUTPUT_H

#include <cstddef>
#include <cstdint>

#include "datafiles/bank_file.h"
#include "datafiles/look_up.h"
#include "platform/host.h"

class SweepOutput {
 public:
  // Makes `name` new, whatever stood there removed first, so that no link
  // planted there is written through, and gives it the owner, group, mode
  // and access list of `old` (opened as `old_name`) before any byte goes
  // into it.  The file a failure is on is failed_file().
  platform::Status create(const char* name, platform::File old, const char* old_name);

  // Shows one line's progress and passes it on by its answer: to the new
  // file when FOUND, to the console as purged when NOT_FOUND.  An OPEN
  // answer shows the progress alone: the caller ends the run there.
  platform::Status emit(const KeyText& key, const char* text, std::size_t length, LineAnswer answer) {
    return emit_line(key, text, length, answer, false);
  }
  // The same for a line taken where it lay, without its line end.
  platform::Status emit_plain(const PlainLine& line, LineAnswer answer) {
    return emit_line(KeyText{line.text, NAME_KEY_LENGTH}, line.text, line.length, answer, true);
  }
  // A batch of lines taken where they lay, every answer known: where the
  // console is not a terminal their progress goes straight into its block,
  // so that a line costs no call but its data's write.
  platform::Status emit_plain_batch(const PlainLine* lines, const bool* found, std::size_t count);
  // The next piece of a kept line whose first piece was emitted.
  platform::Status emit_rest(const BankLine& piece);

  // An input failed after the lines emitted: the console's progress goes
  // out, unless the new file's failure the small blocks would have met by
  // then shows first, which is returned.
  platform::Status note_input_failure();

  // Hands the file what it holds, syncs it, finds it whole and closes it.
  platform::Status finish();

  // Gives the finished file the name `data` where nothing stands there,
  // the backup's name on the disk before and its own after: EXISTS where
  // another program made a data file in the meantime.
  platform::Status take_name(const char* data);

  // Closes the file without what it holds and removes it.
  void discard();

  // The file the last failure is on: the new file, or the old one whose
  // access it could not read.
  const char* failed_file() const { return failed_file_; }

 private:
  // A line's progress and its data: a line taken where it lay when `plain`.
  platform::Status emit_line(const KeyText& key, const char* text, std::size_t length, LineAnswer answer, bool plain);
  // Lets the console's held text go out once the file has what small
  // blocks would have handed it by then.
  platform::Status release_console();
  // Room for the next line's progress, and for its place among the lines held.
  platform::Status make_room();
  // Notes the kept line whose data was just taken, its rest when `rest`,
  // and the writer's answer to it: the file's failure where `written` is one.
  platform::Status note_kept(bool rest, const platform::Status& written);
  // The writer's failure, returned, the console cut where it shows by its
  // stopped_at.  Taken by value: a reference would have the batch's loop
  // store every line's Status for the rare call.
  platform::Status failed(platform::Status failure);

  DosTextWriter writer_;
  const char* name_ = nullptr;
  const char* failed_file_ = nullptr;
  bool created_ = false;

  // The kept lines whose progress the console holds, oldest first: where
  // each one's data ends, and where its progress does.  A console block
  // holds the progress of at most LARGE_BLOCK_SIZE / 47 kept lines.
  static constexpr std::size_t PENDING_MOST = LARGE_BLOCK_SIZE / 32;
  std::uint64_t data_end_[PENDING_MOST];
  std::uint64_t console_end_[PENDING_MOST];
  std::size_t pending_ = 0;
};

#endif
