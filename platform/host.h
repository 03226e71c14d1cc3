// Every call the tool makes to its host, in one list.  The list gives the
// table of calls, the functions the rest of the tool calls, and the names a
// test driver's fault plans and traces use: a new call is one line here and
// its implementations, posix_NAME, windows_NAME and dos_NAME.
//
// The tool runs on the host's own table; a test driver may put a table of
// its own in front of it to make a chosen call fail, or to watch the calls
// go by.  Every call that can fail returns a Status with the host's cause.
#ifndef VXSWEEP_PLATFORM_HOST_H
#define VXSWEEP_PLATFORM_HOST_H

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace platform {

// An open file; `handle` is negative when nothing is open.
struct File {
  long handle = -1;
};

inline bool file_is_open(File file) { return file.handle >= 0; }

// An owner or group that file_set_owner leaves as it is; also what a host
// that keeps none tells.
inline constexpr long OWNER_UNCHANGED = -1;

// Ownership and permissions of a file, as far as the host keeps them.
struct FileAttributes {
  unsigned mode = 0;
  long owner = OWNER_UNCHANGED;
  long group = OWNER_UNCHANGED;
};

// What tells one file apart from every other on the host: two names, or an
// open file and a name, stand for one file when their identities are equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
};

inline bool same_file(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.file == b.file; }

using NameVisitor = void (*)(const char* name, void* context);

// What memory_take's memory is aligned to at least: a cache line.
inline constexpr std::size_t MEMORY_ALIGNMENT = 64;

// Memory beyond what the program addresses directly, as a host of one small
// segment has it: where it starts, as a DOS segment, and its size in
// paragraphs of 16 bytes.
struct FarMemory {
  std::uint32_t segment = 0;
  std::uint32_t paragraphs = 0;
};

// CALL(result, name, (parameters), (arguments))
// clang-format off
#define VXSWEEP_HOST_CALLS(CALL)                                                                                       \
  /* Prepares standard output to take bytes as they are.  Call once, first. */                                         \
  CALL(void, process_startup, (), ())                                                                                  \
  /* Where the process has root's rights and the current directory belongs to another user, takes that user's */     \
  /* user, group and supplementary groups for good, so that no link planted there reaches further than that user */  \
  /* could.  Refuses (EPERM) a directory of root's that another user can write, for whose rights it knows no */      \
  /* user to take.  OK with nothing done otherwise; UNSUPPORTED where the host has no such rights. */                 \
  CALL(Status, process_act_as_directory_owner, (), ())                                                                 \
  CALL(File, standard_output, (), ())                                                                                  \
  CALL(File, standard_error, (), ())                                                                                   \
  /* True for a terminal or another character device; false when it cannot be told. */                                 \
  CALL(bool, file_is_character_device, (File file), (file))                                                            \
  /* True where bytes 0x80 to 0x9F steer a terminal as the controls below 0x20 do: on POSIX outside a UTF-8 */     \
  /* locale, where an 8-bit terminal takes 0x9B for CSI.  False where the console shows them as letters. */           \
  CALL(bool, console_c1_is_control, (), ())                                                                            \
  /* True for the null device, which takes every byte and shows none; false when it cannot be told. */                 \
  CALL(bool, file_is_null_device, (File file), (file))                                                                 \
  /* The identity of the open file.  UNSUPPORTED, or another failure, where the host cannot tell it. */                \
  CALL(Status, file_identity, (File file, FileIdentity* identity), (file, identity))                                   \
  /* The identity of the file the name stands for, links followed.  NOT_FOUND when nothing stands there, */            \
  /* UNSUPPORTED where the host cannot tell it. */                                                                     \
  CALL(Status, file_name_identity, (const char* name, FileIdentity* identity), (name, identity))                       \
  /* Locks the current directory until this process ends, however it ends, leaving nothing behind that holds a */    \
  /* later run.  BUSY when another process holds it, UNSUPPORTED where the file system cannot lock at all. */          \
  CALL(Status, directory_lock, (), ())                                                                                 \
  /* Calls `visit` for every entry of the current directory but "." and "..".  Fails unless listed in full. */         \
  CALL(Status, directory_each_name, (NameVisitor visit, void* context), (visit, context))                              \
  /* Makes the current directory's entries durable. */                                                                 \
  CALL(Status, directory_sync, (), ())                                                                                 \
  /* The bytes the current directory's file system can still take from this process.  UNSUPPORTED where the */        \
  /* host cannot tell; on failure `*bytes` is left as it was. */                                                       \
  CALL(Status, directory_free_space, (std::uint64_t* bytes), (bytes))                                                  \
  /* OK only for a regular file: NOT_FOUND, or NOT_REGULAR for a directory or a device. */                             \
  CALL(Status, file_is_regular, (const char* name), (name))                                                            \
  /* Removes a file, never a directory. */                                                                             \
  CALL(Status, file_remove, (const char* name), (name))                                                                \
  /* Never replaces `to`: EXISTS where anything stands there, so that a file another program made under that */    \
  /* name in the meantime is never lost. */                                                                            \
  CALL(Status, file_rename, (const char* from, const char* to), (from, to))                                            \
  /* OK where no other process has the file open; BUSY where one has, UNSUPPORTED where the host cannot tell. */      \
  /* Links followed. */                                                                                                \
  CALL(Status, file_check_unheld, (const char* name), (name))                                                          \
  /* Opens a regular file for reading, bytes as they are, without waiting on a pipe or a device: those are */          \
  /* NOT_REGULAR, and nothing is left open. */                                                                         \
  CALL(Status, file_open_read, (const char* name, File* file), (name, file))                                           \
  /* Creates a file for writing where no entry of that name stands, without following any link, that nobody but */    \
  /* its owner may open, where the host keeps such rights. */                                                          \
  CALL(Status, file_create_new, (const char* name, File* file), (name, file))                                          \
  /* Opens a regular file that stands under the name for writing at its end, links followed. */                        \
  CALL(Status, file_open_append, (const char* name, File* file), (name, file))                                         \
  /* Reads up to `size` bytes; `*got` is 0 at the end of the file. */                                                  \
  CALL(Status, file_read, (File file, void* buffer, std::size_t size, std::size_t* got), (file, buffer, size, got))    \
  /* Positions the file at byte `offset` from its first. */                                                            \
  CALL(Status, file_seek, (File file, std::uint64_t offset), (file, offset))                                           \
  /* Writes all `size` bytes; on failure `*put` tells how many reached the file first, a host that takes none */       \
  /* of them failing too. */                                                                                           \
  CALL(Status, file_write, (File file, const void* bytes, std::size_t size, std::size_t* put),                         \
       (file, bytes, size, put))                                                                                       \
  /* Makes the data written durable. */                                                                                \
  CALL(Status, file_sync, (File file), (file))                                                                         \
  /* Lets go of the file; a failure means data may not have reached the disk. */                                       \
  CALL(Status, file_close, (File file), (file))                                                                        \
  /* An access list beyond the mode is no wider in the mode's group bits: they give the owning group */              \
  /* only what the list lets it do. */                                                                                 \
  CALL(Status, file_attributes, (File file, FileAttributes* attributes)  , (file, attributes))                          \
  /* The length of the open file in bytes, as it stands. */                                                            \
  CALL(Status, file_size, (File file, std::uint64_t* size)  , (file, size))                                             \
  /* Takes `size` bytes of zeroed memory, which cost nothing until touched where the host maps pages; at least */     \
  /* MEMORY_ALIGNMENT-aligned, and where a large page starts when it is that big.  On failure `*memory` is null. */    \
  CALL(Status, memory_take, (std::size_t size, void** memory), (size, memory))                                         \
  /* Gives back what memory_take gave, of the size it was asked. */                                                    \
  CALL(void, memory_give_back, (void* memory, std::size_t size), (memory, size))                                       \
  /* Asks that the memory from `start` be mapped in large pages as it is touched.  UNSUPPORTED where it cannot. */     \
  CALL(Status, memory_use_large_pages, (void* start, std::size_t size), (start, size))                                 \
  /* Takes all the memory beyond the program's own that the host has, once: every call gives the same block, */       \
  /* not zeroed, held until the process ends.  UNSUPPORTED where the program addresses all its memory directly. */    \
  CALL(Status, memory_take_far, (FarMemory* block), (block))                                                               \
  /* UNSUPPORTED where the file system keeps no modes. */                                                              \
  CALL(Status, file_set_mode, (File file, const FileAttributes& attributes), (file, attributes))                       \
  /* Where the owner cannot be set, as unprivileged callers cannot give a file away, sets the group alone: OK */    \
  /* when the file has the group given.  OWNER_UNCHANGED leaves either as it is. */                                   \
  CALL(Status, file_set_owner, (File file, const FileAttributes& attributes), (file, attributes))                      \
  /* Gives `to` the access list of `from` where the file system keeps one beyond the mode, or none where `from` */     \
  /* has none; call after file_set_mode.  On failure `to` keeps no list of its own.  UNSUPPORTED where the */          \
  /* file system keeps no such lists. */                                                                               \
  CALL(Status, file_copy_access, (File to, File from), (to, from))
// clang-format on

#define VXSWEEP_HOST_ENTRY(result, name, parameters, arguments) result(*name) parameters;
struct Host {
  VXSWEEP_HOST_CALLS(VXSWEEP_HOST_ENTRY)
};
#undef VXSWEEP_HOST_ENTRY

#define VXSWEEP_HOST_FORWARDER(result, name, parameters, arguments) result name parameters;
VXSWEEP_HOST_CALLS(VXSWEEP_HOST_FORWARDER)
#undef VXSWEEP_HOST_FORWARDER

// The calls' names, in the list's order, as fault plans and traces give them.
extern const char* const HOST_CALL_NAMES[];
extern const std::size_t HOST_CALL_COUNT;

// The host's own calls.
const Host& native_host();

// The table in use: the native one until use_host says otherwise.
const Host& host();

// Puts `table` in front of every later call; null goes back to the native one.
void use_host(const Host* table);

}  // namespace platform

#endif
