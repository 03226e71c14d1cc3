// Scratch directories and whole-file helpers for the tests.
#ifndef VXSWEEP_TESTS_SCRATCH_H
#define VXSWEEP_TESTS_SCRATCH_H

#include <filesystem>
#include <string>
#include <vector>

// A fresh empty directory, removed with everything in it when it goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Where a build for DOS runs, the entry whose name equals `name` but for
  // the case of its letters, where one stands: DOS itself tells no case.
  std::string file(const std::string& name) const { return entry(name).string(); }

  void write(const std::string& name, const std::string& bytes) const;
  // Copies in every file of `directory`, as a board to run on; fails the
  // test when one cannot be copied.
  void copy_files_from(const std::string& directory) const;
  // The file's bytes; fails the test when it cannot be read.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Removes the file, if it is there.
  void remove(const std::string& name) const;
  // The names in the directory, sorted, one per line; in lower case where
  // a build for DOS runs.
  std::string listing() const;
  // The names, sorted, each with its bytes: "name=bytes" lines, a
  // directory as "name/".  Names as listing() gives them.
  std::string snapshot() const;

 private:
  std::filesystem::path entry(const std::string& name) const;

  std::filesystem::path path_;
};

// Names, one per line, as listing() gives them.
std::string as_listed(const std::string& names);

// The lines sorted, each ended by an LF: a listing, or a snapshot of
// snapshot_line()s.
std::string sorted_lines(std::vector<std::string> lines);
// A snapshot's line for an entry: "name=bytes", or "name/" for a directory.
std::string snapshot_line(const std::string& name, bool directory, const std::string& bytes);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

#endif
