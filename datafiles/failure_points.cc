/*
 * Integer division snaps byte offsets to block or buffer boundaries; the line search compares ends
 * with the first function's result.
 */
#include "datafiles/failure_points.h"

std::uint64_t write_failure_shown_by(std::uint64_t stopped_at) {
  return (stopped_at / STREAM_BUFFER_SIZE + 1) * STREAM_BUFFER_SIZE;
}

std::uint64_t write_handed_by(std::uint64_t taken) {
  // Zero is split off because taken - 1 would wrap.
  return taken == 0 ? 0 : (taken - 1) / STREAM_BUFFER_SIZE * STREAM_BUFFER_SIZE;
}

std::size_t line_showing_write_failure(const std::uint64_t* ends, std::size_t count, std::uint64_t stopped_at) {
  const std::uint64_t shown_by = write_failure_shown_by(stopped_at);
  // The lines are few, and the failure mostly at the last of them.
  std::size_t line = count;
  while (line > 0 && ends[line - 1] > shown_by) --line;
  // A line ending exactly at shown_by stops the walk: ends are exclusive.
  return line;
}

std::uint64_t records_read_before(std::uint64_t stopped_at, std::size_t scan_buffer_size, std::size_t record_size) {
  // Dividing first drops the partly read buffer.
  return stopped_at / scan_buffer_size * (scan_buffer_size / record_size);
}
