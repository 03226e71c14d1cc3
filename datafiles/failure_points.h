// Where a failure shows: the two rules by which the tool tells a sysop of a
// failure at the very line a writer of 512-byte blocks, rescanning the user
// file for every line, would have told of it, however large the blocks it
// really reads and writes.  Each rule is a function of byte offsets alone:
// where the host stopped, and where each line's bytes end.
#ifndef VXSWEEP_DATAFILES_FAILURE_POINTS_H
#define VXSWEEP_DATAFILES_FAILURE_POINTS_H

#include <cstddef>
#include <cstdint>

// The blocks a failure of the new data file is told in: the stream buffer
// the tool's first writer handed the file a block at a time.
inline constexpr std::size_t STREAM_BUFFER_SIZE = 512;

// Writing.  A writer of STREAM_BUFFER_SIZE blocks hands a block to the file
// only when a further byte no longer fits it, so a block that cannot be
// written whole shows in the write of the byte after it, or else at the
// close.  Returns the offset of that byte for a failure at `stopped_at`,
// the first byte that did not reach the file.
std::uint64_t write_failure_shown_by(std::uint64_t stopped_at);

// The bytes such a writer has handed the file once it holds `taken` bytes:
// every whole block but the last, which it still holds.  Text shown after
// the byte at `taken` may go out only once these are known written.
std::uint64_t write_handed_by(std::uint64_t taken);

// Of `count` kept lines, one after another in the data, whose bytes end at
// offsets ends[0] < ends[1] < ..., the index of the first that carries the
// byte write_failure_shown_by(stopped_at): the line at which the failure
// shows.  `count` when none of them carries it: the failure then shows at
// the close.
std::size_t line_showing_write_failure(const std::uint64_t* ends, std::size_t count, std::uint64_t stopped_at);

// The user file.  A rescan per line reads the file from its first record in
// buffers of `scan_buffer_size` bytes, and a buffer it cannot read whole is
// one it cannot look into.  Returns how many records such a rescan reads
// before a read that fails at byte `stopped_at`: the look-up holds exactly
// these, and every line whose user is not among them is left open, as the
// lines a rescan would have failed at.
std::uint64_t records_read_before(std::uint64_t stopped_at, std::size_t scan_buffer_size, std::size_t record_size);

#endif
