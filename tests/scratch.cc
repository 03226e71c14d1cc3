/*
 * Gives each test a directory of its own and turns its contents into text that can be compared
 * exactly. Writing, reading, testing and removing by name go through entry(), which settles letter
 * case in a DOS-names build. write_file() and read_file() move bytes untranslated and report
 * failures to GoogleTest. Directory order is unspecified, so listing() and snapshot() sort their
 * lines before joining them.
 */
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::random_device random;
  for (;;) {
    std::ostringstream name;
    name << "vxsweep-test-" << std::hex << random() << random();
    path_ = fs::temp_directory_path() / name.str();
    // False means the name was already taken, so another is drawn; other failures throw.
    if (fs::create_directory(path_)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const { write_file(file(name), bytes); }

void ScratchDir::copy_files_from(const std::string& directory) const {
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    std::error_code error;
    fs::copy_file(entry.path(), path_ / entry.path().filename(), error);
    // A subdirectory or a name already present fails here too. ASSERT leaves only this function,
    // so the caller runs on with a partial copy.
    ASSERT_FALSE(error) << "cannot copy " << entry.path().string() << ": " << error.message();
  }
}

std::string ScratchDir::read(const std::string& name) const { return read_file(file(name)); }

bool ScratchDir::exists(const std::string& name) const {
  std::error_code ignored;
  return fs::exists(entry(name), ignored);
}

void ScratchDir::remove(const std::string& name) const {
  std::error_code ignored;
  fs::remove(entry(name), ignored);
}

#ifdef VXSWEEP_DOS_NAMES
namespace {

std::string lower_case(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace
#endif

std::string as_listed(const std::string& names) {
#ifdef VXSWEEP_DOS_NAMES
  return lower_case(names);
#else
  return names;
#endif
}

fs::path ScratchDir::entry(const std::string& name) const {
#ifdef VXSWEEP_DOS_NAMES
  std::error_code ignored;
  // "vaultix.dat" finds VAULTIX.DAT; with no match, or an unreadable directory, the name is used
  // as given.
  for (const fs::directory_entry& entry : fs::directory_iterator(path_, ignored)) {
    if (lower_case(entry.path().filename().string()) == lower_case(name)) return entry.path();
  }
#endif
  return path_ / name;
}

std::string sorted_lines(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string snapshot_line(const std::string& name, bool directory, const std::string& bytes) {
  return directory ? name + "/" : name + "=" + bytes;
}

std::string ScratchDir::listing() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    // Lowered before sorting, since case changes byte order: "B" sorts before "a", but "b" after
    // it.
    names.push_back(as_listed(entry.path().filename().string()));
  }
  return sorted_lines(names);
}

std::string ScratchDir::snapshot() const {
  std::vector<std::string> lines;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    const bool directory = entry.is_directory();
    // The lookup uses the name as stored; a directory is not read, as that would fail the test.
    lines.push_back(snapshot_line(as_listed(name), directory, directory ? "" : read(name)));
  }
  return sorted_lines(lines);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close(), which flushes, so a late write error is caught too.
  ASSERT_TRUE(out) << "cannot write " << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT, as ASSERT cannot return from a non-void function; an unopened file yields an empty
  // string.
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
