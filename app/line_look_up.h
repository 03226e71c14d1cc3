// The look-up that answers the backup's lines from the user file, and the
// passes over the lines it makes.  Its side is chosen once, from the files'
// sizes; where the host then refuses the memory for it, or the user file
// has grown past its size, the sweep goes on as the next side would, from
// the chunk it could not take:
//   KEYS           every user's key in one table; one chunk of every line,
//                  one pass over it.
//   KEYS_IN_PARTS  a part of the users' keys at a time; chunks of as many
//                  lines as the marks hold, each part making a pass over
//                  the chunk, the passes before the last marking the lines
//                  their part finds.
//   BLOCKS         a block of lines at a time, each block a chunk with one
//                  pass, answered by one scan of the user file.
// Every pass takes its chunk's lines in batches, the same way, so that the
// marks one pass leaves number the lines as the last pass does.
#ifndef VXSWEEP_APP_LINE_LOOK_UP_H
#define VXSWEEP_APP_LINE_LOOK_UP_H

#include <cstddef>
#include <cstdint>

#include "datafiles/bank_file.h"
#include "datafiles/line_block.h"
#include "datafiles/line_marks.h"
#include "datafiles/look_up_side.h"
#include "datafiles/user_file.h"
#include "datafiles/user_keys.h"

// A chunk: `lines` of them from `place` in the backup.  The one chunk of the
// keys at once holds every line, however many: a 32-bit count of them could
// end.
inline constexpr std::size_t EVERY_LINE = ~std::size_t{0};
struct Chunk {
  std::uint64_t place = 0;
  std::size_t lines = EVERY_LINE;
};

// How a pass's reading of its chunk ended: MORE where the chunk ended
// before the text did.
enum class ChunkEnd { MORE, TEXT_ENDED, READ_FAILED };

// A pass over a chunk: the part of the users it holds, or the block of
// lines it read, and whether it answers the lines (the last) or marks them
// for the last.
struct Pass {
  std::uint64_t first_record = 0;
  KeysRead read = KeysRead::WHOLE;
  bool last = true;
  ChunkEnd block_end = ChunkEnd::MORE;  // how the block's reading ended
};

// The next lines of a pass, with their answers: a batch that lies whole in
// what the reader holds, as it lies, so that the look-ups of its keys wait
// on memory together; or one line's first piece, its rest read after its
// verdict; or the next of a block's lines.
struct Batch {
  PlainLine lines[LOOK_UP_BATCH];  // without the line end where `plain`
  KeyText keys[LOOK_UP_BATCH];
  bool found[LOOK_UP_BATCH];
  // Each line's answer where some may be open; else found[] says it all.
  LineAnswer answers[LOOK_UP_BATCH];
  bool all_known = true;
  std::size_t count = 0;
  std::size_t first = 0;  // the number of the first line, from the chunk's first
  bool plain = true;
  bool rest_unread = false;  // the last line goes on in pieces still unread
  BankLine piece;
};

class LineLookUp {
 public:
  LineLookUp(UserFile& users, DosTextReader& backup) : users_(users), backup_(backup) {}
  LineLookUp(const LineLookUp&) = delete;
  LineLookUp& operator=(const LineLookUp&) = delete;

  // Chooses the side from the sizes of both files, as open.  A size the
  // host cannot tell leaves the blocks, which serve any board.
  void plan_by_sizes();
  // Chooses blocks of lines for `bytes` more of the backup, read past its
  // former end, the keys and marks given back.
  void plan_blocks(std::uint64_t bytes);

  // Makes the side ready for the first chunk, from where the backup stands.
  Chunk begin();
  // Loads the pass's side: the users of its part into the keys, or the next
  // block of lines, looked up in one scan of the user file.  False where
  // the side changed instead: load again.
  bool load(Chunk* chunk, Pass* pass);
  // Takes the batch after `*batch`, answered.  False past the chunk's last
  // line, with `*end` telling why.
  bool take_batch(const Chunk& chunk, const Pass& pass, Batch* batch, ChunkEnd* end);
  // A pass before the last marks the batch's lines its part found.  False
  // where the pass ends early, at a failed read that every later pass meets.
  bool mark(Batch* batch);
  // The next part's pass over the chunk, the backup back at its start.
  void next_part(const Chunk& chunk, Pass* pass);
  // The chunk after `chunk`, from where the backup stands, unmarked.
  Chunk next_chunk(const Chunk& chunk);
  // How the last reading of the user file ended: the cause of the lines a
  // pass left open.
  const platform::Status& users_read() const { return users_read_; }
  // How the last reading of the backup ended: the cause of a READ_FAILED.
  const platform::Status& backup_read() const { return backup_read_; }

 private:
  struct Plan {
    LookUpSide side = LookUpSide::BLOCKS;
    std::uint64_t records = 0;       // the users the table is sized for, at once
    std::uint64_t backup_bytes = 0;  // the bytes of lines the memory is sized for
  };

  // The keys and the marks give way to the blocks, from the chunk's start.
  void fall_back_to_blocks(Chunk* chunk);
  // Makes the planned side ready; one the host has no memory for leaves the next.
  void ready_side(Chunk* chunk);
  ChunkEnd fill_block();
  bool take_block_batch(const Pass& pass, Batch* batch, ChunkEnd* end);

  UserFile& users_;
  DosTextReader& backup_;
  Plan plan_;
  platform::Status users_read_;
  platform::Status backup_read_;
  UserKeys keys_;
  LineMarks marks_;
  LineBlock block_;
};

#endif
