// What every fuzz target needs: its check, the mark of its model's code,
// and a directory of the fuzzing process's own for the files each input
// becomes.
#ifndef VXSWEEP_TESTS_FUZZ_SUPPORT_H
#define VXSWEEP_TESTS_FUZZ_SUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A failed check is a crash, which the fuzzer keeps as an artifact.
inline void check(bool condition) {
  if (!condition) std::abort();
}

// A model's code is not instrumented for coverage: its loops over every
// byte would be most of each input's time, and what they reach tells the
// fuzzer nothing about the tool.
#define MODEL __attribute__((no_sanitize("coverage")))

inline const char* const FUZZ_FILES[] = {"vaultix.bak", "vaultix.dat", "vaultix.new", "user.bbs", "console"};

// A plain array, so that it outlives the exit handler that empties it.
inline char fuzz_directory_name[64];

inline void remove_fuzz_directory() {
  for (const char* name : FUZZ_FILES) std::remove((std::string(fuzz_directory_name) + "/" + name).c_str());
  rmdir(fuzz_directory_name);
}

inline std::string fuzz_file(const char* name) {
  if (fuzz_directory_name[0] == '\0') {
    // In memory where the host has it: every input's file is synced.
    std::strcpy(fuzz_directory_name, "/dev/shm/vxsweep-fuzz-XXXXXX");
    if (mkdtemp(fuzz_directory_name) == nullptr) {
      std::strcpy(fuzz_directory_name, "/tmp/vxsweep-fuzz-XXXXXX");
      if (mkdtemp(fuzz_directory_name) == nullptr) std::abort();
    }
    std::atexit(remove_fuzz_directory);
  }
  return std::string(fuzz_directory_name) + "/" + name;
}

inline void write_whole(const std::string& path, const void* bytes, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

inline std::string read_whole(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) std::abort();
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  if (std::ferror(file) || std::fclose(file) != 0) std::abort();
  return bytes;
}

#endif
