// The host's calls on DOS, through INT 21h: the handle calls of DOS 2 and
// later, the commit of DOS 3.3 where it stands, and DOS's own error codes
// and words.  The program is a .COM: every address is an offset in the one
// segment that DS, ES and SS all name.
#include <cstdint>
#include <cstring>

#include "platform/host.h"
#include "platform/host_dos.h"

// Set by the start code: the lowest byte the stack may reach.
extern "C" char* dos_stack_floor;
// The end of the program's zeroed data, from the linker.
extern "C" char _end[];
// The PSP lies at the start of the segment, where the linker puts this name.
extern "C" const char __psp[256];

namespace platform {

namespace {

// DOS's error codes, as far as the tool names them.
constexpr int INVALID_FUNCTION = 1;
constexpr int FILE_NOT_FOUND = 2;
constexpr int PATH_NOT_FOUND = 3;
constexpr int INSUFFICIENT_MEMORY = 8;
constexpr int NO_MORE_FILES = 18;
constexpr int DISK_FULL = 39;
constexpr int ACCESS_DENIED = 5;
constexpr int FILE_EXISTS = 80;

// A device, not a file, in the answer of IOCTL 4400h.
constexpr std::uint16_t IS_DEVICE = 0x80;
// Of a device, the NUL device.
constexpr std::uint16_t IS_NULL_DEVICE = 0x04;
constexpr std::uint16_t DIRECTORY_ATTRIBUTE = 0x10;
constexpr std::uint16_t VOLUME_LABEL_ATTRIBUTE = 0x08;

// The paragraphs of one segment, the most of its block the program uses.
constexpr std::uint16_t SEGMENT_PARAGRAPHS = 0x1000;

// The most one read or write takes, below the 64 KiB a count can tell.
constexpr std::size_t MOST_AT_ONCE = 0x8000;

// Where the next memory handed out may start.
char* arena_next = nullptr;

struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
};

std::uint16_t offset_of(const void* address) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(address));
}

// For a call that tells failure by the carry flag.  The flag is set first:
// a DOS without the function returns with it as it was, so that an unknown
// call fails instead of passing for done.
bool dos_fails(Registers& r) {
  bool carry = false;
  asm volatile("stc\n\tint $0x21"
               : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
               :
               : "memory");
  return carry;
}

// For a call that cannot fail.
void dos_call(Registers& r) {
  asm volatile("int $0x21" : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di) : : "memory");
}

// DOS's version, major in the high byte: 0x0314 for 3.20.
std::uint16_t dos_version() {
  static std::uint16_t version = 0;
  if (version == 0) {
    Registers r;
    r.ax = 0x3000;
    dos_call(r);
    version = static_cast<std::uint16_t>((r.ax & 0xff) << 8 | r.ax >> 8);
  }
  return version;
}

// The code of the last failure in DOS 3's fuller terms.  The call wipes
// CL, DX, SI, DI, BP, DS and ES on a real DOS: all are kept or declared.
std::uint16_t extended_error() {
  std::uint16_t ax = 0x5900;
  std::uint16_t bx = 0;
  asm volatile(
      "pushl %%ebp\n\tpush %%ds\n\tpush %%es\n\tint $0x21\n\t"
      "pop %%es\n\tpop %%ds\n\tpopl %%ebp"
      : "+a"(ax), "+b"(bx)
      :
      : "ecx", "edx", "esi", "edi", "memory");
  return ax;
}

[[gnu::noinline]] Status status_of(int code) {
  Status status;
  // DOS's codes, extended ones included, are 16 bits.
  status.error = static_cast<StatusCause>(code);
  switch (code) {
    case 0: status.outcome = Outcome::OK; break;
    case FILE_NOT_FOUND:
    case PATH_NOT_FOUND: status.outcome = Outcome::NOT_FOUND; break;
    case INVALID_FUNCTION: status.outcome = Outcome::UNSUPPORTED; break;
    case DISK_FULL: status.outcome = Outcome::NO_SPACE; break;
    case FILE_EXISTS: status.outcome = Outcome::EXISTS; break;
    default: status.outcome = Outcome::HOST_ERROR; break;
  }
  return status;
}

// The failure of the call that just returned with the carry flag and its
// code in AX.
Status failure(std::uint16_t ax) {
  std::uint16_t code = ax;
  if (dos_version() >= 0x0300) {
    const std::uint16_t extended = extended_error();
    if (extended != 0) code = extended;
  }
  return status_of(code);
}

Status unsupported() {
  Status status;
  status.outcome = Outcome::UNSUPPORTED;
  return status;
}

std::uint16_t handle_of(File file) { return static_cast<std::uint16_t>(file.handle); }

// A call on a handle that gives nothing back but success or failure.
Status handle_call(std::uint16_t ax, File file) {
  Registers r;
  r.ax = ax;
  r.bx = handle_of(file);
  return dos_fails(r) ? failure(r.ax) : OK_STATUS;
}

// A call on a name in DS:DX.
Status name_call(std::uint16_t ax, const char* name, Registers& r) {
  r.ax = ax;
  r.dx = offset_of(name);
  return dos_fails(r) ? failure(r.ax) : OK_STATUS;
}

void dos_process_startup() { (void)dos_version(); }

// DOS knows no users.
constexpr Status (*dos_process_act_as_directory_owner)() = unsupported;

File dos_standard_output() { return File{1}; }

File dos_standard_error() { return File{2}; }

// The screen shows every byte from 0x80 up as a letter of its code page.
bool dos_console_c1_is_control() { return false; }

bool dos_file_is_character_device(File file) {
  Registers r;
  r.ax = 0x4400;
  r.bx = handle_of(file);
  return !dos_fails(r) && (r.dx & IS_DEVICE) != 0;
}

bool dos_file_is_null_device(File file) {
  Registers r;
  r.ax = 0x4400;
  r.bx = handle_of(file);
  return !dos_fails(r) && (r.dx & IS_DEVICE) != 0 && (r.dx & IS_NULL_DEVICE) != 0;
}

// DOS keeps no number a file can be told by, and no links that could make
// two names one file.
Status dos_file_identity(File, FileIdentity*) { return unsupported(); }

Status dos_file_name_identity(const char*, FileIdentity*) { return unsupported(); }

// Find first and next over "*.*", in a transfer area of the tool's own:
// DOS's own lies over the command tail.
Status dos_directory_each_name(NameVisitor visit, void* context) {
  char area[128] = {};
  Registers r;
  r.ax = 0x1a00;
  r.dx = offset_of(area);
  dos_call(r);
  r = Registers{};
  r.cx = DIRECTORY_ATTRIBUTE | 0x06;  // hidden and system entries too
  Status found = name_call(0x4e00, "*.*", r);
  while (found.ok()) {
    const char* name = area + 0x1e;
    const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    const bool label = (static_cast<unsigned char>(area[0x15]) & VOLUME_LABEL_ATTRIBUTE) != 0;
    if (!dots && !label) visit(name, context);
    r = Registers{};
    r.ax = 0x4f00;
    found = dos_fails(r) ? failure(r.ax) : OK_STATUS;
  }
  if (found.error == NO_MORE_FILES || found.error == FILE_NOT_FOUND) return OK_STATUS;
  return found;
}

// A disk reset writes every buffer DOS holds, the directory's sectors among
// them.
Status dos_directory_sync() {
  Registers r;
  r.ax = 0x0d00;
  dos_call(r);
  return OK_STATUS;
}

// The data file goes in 512-byte blocks on DOS anyway: nothing asks.
Status dos_directory_free_space(std::uint64_t*) { return unsupported(); }

Status dos_file_is_regular(const char* name) {
  Registers r;
  Status status = name_call(0x4300, name, r);
  if (!status.ok()) return status;
  if ((r.cx & (DIRECTORY_ATTRIBUTE | VOLUME_LABEL_ATTRIBUTE)) != 0) status.outcome = Outcome::NOT_REGULAR;
  return status;
}

Status dos_file_remove(const char* name) {
  Registers r;
  return name_call(0x4100, name, r);
}

// ES is DS in a .COM, so ES:DI reaches the new name.  DOS never renames
// over a name that stands, but says only that access was denied.
Status dos_file_rename(const char* from, const char* to) {
  Registers r;
  r.di = offset_of(to);
  Status renamed = name_call(0x5600, from, r);
  if (renamed.error != ACCESS_DENIED) return renamed;
  Registers asked;
  return name_call(0x4300, to, asked).ok() ? status_of(FILE_EXISTS) : renamed;
}

// Read-only, in compatibility mode.  A device's name opens as a device: it
// is let go again, for a read from one would wait on it.
Status dos_file_open_read(const char* name, File* file) {
  *file = File{};
  Registers r;
  Status opened = name_call(0x3d00, name, r);
  if (!opened.ok()) return opened;
  const File held{r.ax};
  if (dos_file_is_character_device(held)) {
    (void)handle_call(0x3e00, held);
    Status status;
    status.outcome = Outcome::NOT_REGULAR;
    return status;
  }
  *file = held;
  return OK_STATUS;
}

// Write-only, in compatibility mode, at the end; a device is let go again,
// as for a read.
Status dos_file_open_append(const char* name, File* file) {
  *file = File{};
  Registers r;
  Status opened = name_call(0x3d01, name, r);
  if (!opened.ok()) return opened;
  const File held{r.ax};
  Status status;
  if (dos_file_is_character_device(held)) {
    status.outcome = Outcome::NOT_REGULAR;
  } else {
    r = Registers{};
    r.ax = 0x4202;
    r.bx = handle_of(held);
    if (dos_fails(r)) status = failure(r.ax);
  }
  if (!status.ok()) {
    (void)handle_call(0x3e00, held);
    return status;
  }
  *file = held;
  return OK_STATUS;
}

// Create-new fails where any entry of the name stands.
Status dos_file_create_new(const char* name, File* file) {
  *file = File{};
  Registers r;
  r.cx = 0;  // no attributes: a plain file
  Status created = name_call(0x5b00, name, r);
  if (created.ok()) *file = File{r.ax};
  return created;
}

// DOS can hold no directory, and no file of the board can stand for it:
// where SHARE, a network or a multitasking host honours sharing modes, a
// file held open cannot be renamed or removed, and the run renames or
// removes every board file but the user file, which a hold would close to
// the board software.  So the lock is a file of the tool's own, held open
// deny-all: a second run's open of it is a sharing violation.  It is only
// the hold that counts, never the file's being there, so the file that a
// run cut off leaves behind stops no run after it.  Where nothing honours
// sharing modes (DOS without SHARE, DOSBox) every open succeeds, and runs
// go as they did without the lock; plain DOS runs one program at a time.
constexpr char LOCK_NAME[] = "VXSWEEP.LCK";
constexpr std::uint16_t OPEN_READ_DENY_ALL = 0x3d10;
constexpr int SHARING_VIOLATION = 32;
constexpr int LOCK_VIOLATION = 33;
// A lock file that another run makes or removes between one call and the
// next is looked for again, a few times.
constexpr int LOCK_TRIES = 3;

File lock_held;

// DOS's words for a directory that takes no more entries.
constexpr int NO_DIRECTORY_ENTRY = 82;

// A FAT disk's root directory has a fixed number of entries, and the run
// needs two more than the board's files once it holds the lock: one for
// the new file, and one that DOSBox's rename takes for a while beside the
// name it renames.  They are made and removed before anything is touched,
// under names of the tool's own, so that a full directory stops the run
// while the data file still stands, and never after its rotation.  Where
// the directory can grow they are always there.
constexpr std::size_t ROOM_ENTRIES = 2;
constexpr const char* ROOM_NAMES[ROOM_ENTRIES] = {"VXSWEEP.$1$", "VXSWEEP.$2$"};

// Makes the file anew and closes it: 0 where it was made, or where one
// stood already, else DOS's code.  DOSBox answers a full directory as if
// the name were not found, DOS with access denied: either finds no entry
// for a name that is not there.
[[gnu::noinline]] int made_and_closed(const char* name) {
  File made;
  const Status status = dos_file_create_new(name, &made);
  if (status.error == FILE_NOT_FOUND || status.error == ACCESS_DENIED) return NO_DIRECTORY_ENTRY;
  if (!status.ok()) return status.error == FILE_EXISTS ? 0 : status.error;
  (void)handle_call(0x3e00, made);
  return 0;
}

[[gnu::noinline]] Status take_lock() {
  // DOS 2 has no sharing modes, and refuses an open that asks for one.
  if (dos_version() < 0x0300) return unsupported();
  for (int tries = 1;; ++tries) {
    Registers r;
    Status status = name_call(OPEN_READ_DENY_ALL, LOCK_NAME, r);
    if (status.ok()) {
      lock_held = File{r.ax};
      return status;
    }
    if (status.error == SHARING_VIOLATION || status.error == LOCK_VIOLATION) {
      status.outcome = Outcome::BUSY;
      return status;
    }
    // The last try ends with an open that found no file.
    if (status.outcome != Outcome::NOT_FOUND || tries == LOCK_TRIES) return status;
    // Made and closed at once, to be opened deny-all as any run opens it:
    // create-new opens it in a mode that holds nothing.
    const int code = made_and_closed(LOCK_NAME);
    if (code != 0) return status_of(code);
  }
}

// Where sharing modes are honoured, an open that denies all to others is
// refused while another program has the file open; elsewhere every open
// succeeds, and nothing can be told.
Status dos_file_check_unheld(const char* name) {
  if (dos_version() < 0x0300) return unsupported();
  Registers r;
  Status status = name_call(OPEN_READ_DENY_ALL, name, r);
  if (status.ok()) return handle_call(0x3e00, File{r.ax});
  if (status.error == SHARING_VIOLATION || status.error == LOCK_VIOLATION) status.outcome = Outcome::BUSY;
  return status;
}

Status dos_directory_lock() {
  // Without the lock there is no create-new either: DOS 2.
  const Status lock = take_lock();
  if (!lock.ok()) return lock;
  // Each is made and closed, so that the next takes an entry of its own;
  // then all go.  One left by a run cut off between the two holds an entry
  // that comes free just the same.
  int code = 0;
  for (const char* name : ROOM_NAMES) {
    if (code == 0) code = made_and_closed(name);
  }
  for (const char* name : ROOM_NAMES) (void)dos_file_remove(name);
  return code == 0 ? lock : status_of(code);
}

Status dos_file_read(File file, void* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  Registers r;
  r.ax = 0x3f00;
  r.bx = handle_of(file);
  r.cx = static_cast<std::uint16_t>(size < MOST_AT_ONCE ? size : MOST_AT_ONCE);
  r.dx = offset_of(buffer);
  if (dos_fails(r)) return failure(r.ax);
  *got = r.ax;
  return OK_STATUS;
}

Status dos_file_seek(File file, std::uint64_t offset) {
  // DOS files end before 4 GiB, and only places read are sought.
  Registers r;
  r.ax = 0x4200;
  r.bx = handle_of(file);
  r.cx = static_cast<std::uint16_t>(offset >> 16);
  r.dx = static_cast<std::uint16_t>(offset);
  return dos_fails(r) ? failure(r.ax) : OK_STATUS;
}

// A full disk is no error to DOS: the write takes less than it was given.
// A write of nothing would cut the file where it stands, so none is made.
Status write_bytes(File file, const void* bytes, std::size_t size, std::size_t* put) {
  *put = 0;
  const char* next = static_cast<const char*>(bytes);
  while (*put < size) {
    const std::size_t piece = size - *put < MOST_AT_ONCE ? size - *put : MOST_AT_ONCE;
    Registers r;
    r.ax = 0x4000;
    r.bx = handle_of(file);
    r.cx = static_cast<std::uint16_t>(piece);
    r.dx = offset_of(next + *put);
    if (dos_fails(r)) return failure(r.ax);
    *put += r.ax;
    if (r.ax < piece) return status_of(DISK_FULL);
  }
  return OK_STATUS;
}

// Standard error is the screen's alone on DOS, whose LF only moves down a
// line: each goes out as CR LF there, as a C runtime's text mode would.
Status dos_file_write(File file, const void* bytes, std::size_t size, std::size_t* put) {
  if (file.handle != dos_standard_error().handle) return write_bytes(file, bytes, size, put);
  *put = 0;
  const char* text = static_cast<const char*>(bytes);
  while (*put < size) {
    const void* lf = std::memchr(text + *put, '\n', size - *put);
    const std::size_t line =
        lf == nullptr ? size - *put : static_cast<std::size_t>(static_cast<const char*>(lf) - text) - *put;
    std::size_t done = 0;
    Status status = write_bytes(file, text + *put, line, &done);
    *put += done;
    if (!status.ok() || lf == nullptr) return status;
    status = write_bytes(file, "\r\n", 2, &done);
    if (!status.ok()) return status;
    *put += 1;
  }
  return OK_STATUS;
}

// Commit where DOS has it (3.3 on); before, closing a duplicate of the
// handle writes its buffers and its directory entry just as well.
Status dos_file_sync(File file) {
  if (dos_version() >= 0x031e) return handle_call(0x6800, file);
  Registers r;
  r.ax = 0x4500;
  r.bx = handle_of(file);
  if (dos_fails(r)) return failure(r.ax);
  return handle_call(0x3e00, File{r.ax});
}

Status dos_file_close(File file) { return handle_call(0x3e00, file); }

// DOS keeps no owner and no modes: there is nothing to carry over.
Status dos_file_attributes(File, FileAttributes* attributes) {
  *attributes = FileAttributes{};
  return OK_STATUS;
}

// Seeks to the end and back to where the file stood.
Status dos_file_size(File file, std::uint64_t* size) {
  Registers r;
  r.ax = 0x4201;
  r.bx = handle_of(file);
  if (dos_fails(r)) return failure(r.ax);
  const std::uint16_t low = r.ax;
  const std::uint16_t high = r.dx;
  r = Registers{};
  r.ax = 0x4202;
  r.bx = handle_of(file);
  if (dos_fails(r)) return failure(r.ax);
  *size = static_cast<std::uint64_t>(r.dx) << 16 | r.ax;
  r = Registers{};
  r.ax = 0x4200;
  r.bx = handle_of(file);
  r.cx = high;
  r.dx = low;
  return dos_fails(r) ? failure(r.ax) : OK_STATUS;
}

// What the segment leaves between the program's zeroed data and its stack
// is handed out in order, and what goes back last is taken again.
Status dos_memory_take(std::size_t size, void** memory) {
  *memory = nullptr;
  if (arena_next == nullptr) arena_next = _end;
  const std::uintptr_t at =
      (reinterpret_cast<std::uintptr_t>(arena_next) + MEMORY_ALIGNMENT - 1) & ~std::uintptr_t{MEMORY_ALIGNMENT - 1};
  const std::uintptr_t floor = reinterpret_cast<std::uintptr_t>(dos_stack_floor);
  if (at > floor || size > floor - at) return status_of(INSUFFICIENT_MEMORY);
  char* taken = reinterpret_cast<char*>(at);
  arena_next = taken + size;
  *memory = std::memset(taken, 0, size);
  return OK_STATUS;
}

void dos_memory_give_back(void* memory, std::size_t size) {
  if (memory != nullptr && static_cast<char*>(memory) + size == arena_next) arena_next = static_cast<char*>(memory);
}

// The paragraphs of the block DOS gave the program, from its PSP on, which
// is the segment's start: the PSP's word at 2 names the first paragraph
// past the block.
std::uint16_t block_paragraphs() {
  std::uint16_t segment = 0;
  asm("movw %%ds, %0" : "=r"(segment));
  std::uint16_t past = 0;
  std::memcpy(&past, __psp + 2, sizeof past);
  return static_cast<std::uint16_t>(past - segment);
}

// A .COM owns the largest block of conventional memory as it starts,
// usually all of it: it gives back what lies past its own segment, then
// takes the largest block DOS has left, which DOS frees again as the
// program ends.  A block no larger than the segment is kept as it is, and
// only what DOS then has free elsewhere is taken.  None is 0 paragraphs.
FarMemory far_block() {
  FarMemory taken;
  Registers r;
  if (block_paragraphs() > SEGMENT_PARAGRAPHS) {
    // ES names the program's own block, as DOS started it.
    r.ax = 0x4a00;
    r.bx = SEGMENT_PARAGRAPHS;
    if (dos_fails(r)) return taken;
  }
  // Asked for a whole megabyte, DOS refuses and tells the largest block it
  // has, but only where it refuses for want of memory.
  r = Registers{};
  r.ax = 0x4800;
  r.bx = 0xffff;
  if (!dos_fails(r) || r.ax != INSUFFICIENT_MEMORY || r.bx == 0) return taken;
  const std::uint16_t largest = r.bx;
  r = Registers{};
  r.ax = 0x4800;
  r.bx = largest;
  if (dos_fails(r)) return taken;
  taken.segment = r.ax;
  taken.paragraphs = largest;
  return taken;
}

Status dos_memory_take_far(FarMemory* block) {
  static FarMemory taken;
  static bool asked = false;
  if (!asked) {
    asked = true;
    taken = far_block();
  }
  *block = taken;
  return taken.paragraphs != 0 ? OK_STATUS : status_of(INSUFFICIENT_MEMORY);
}

Status dos_memory_use_large_pages(void*, std::size_t) { return unsupported(); }

Status dos_file_set_mode(File, const FileAttributes&) { return unsupported(); }

Status dos_file_set_owner(File, const FileAttributes&) { return unsupported(); }

Status dos_file_copy_access(File, File) { return unsupported(); }

#define VXSWEEP_DOS_ENTRY(result, name, parameters, arguments) .name = dos_##name,
const Host DOS_HOST = {VXSWEEP_HOST_CALLS(VXSWEEP_DOS_ENTRY)};
#undef VXSWEEP_DOS_ENTRY

// DOS's error codes in the words DOS itself prints for them: each code a
// byte, then its words and a NUL, and a NUL after the last.  No table of
// pointers: the segment is short of room.
constexpr char ERROR_WORDS[] =
    "\x01"
    "Invalid function\0"
    "\x02"
    "File not found\0"
    "\x03"
    "Path not found\0"
    "\x04"
    "Too many open files\0"
    "\x05"
    "Access denied\0"
    "\x06"
    "Invalid handle\0"
    "\x08"
    "Insufficient memory\0"
    "\x0f"
    "Invalid drive\0"
    "\x13"
    "Write protect error\0"
    "\x15"
    "Not ready error\0"
    "\x19"
    "Seek error\0"
    "\x1b"
    "Sector not found\0"
    "\x1d"
    "Write fault error\0"
    "\x1e"
    "Read fault error\0"
    "\x1f"
    "General failure\0"
    "\x20"
    "Sharing violation\0"
    "\x21"
    "Lock violation\0"
    "\x27"
    "Insufficient disk space\0"
    "\x50"
    "File exists\0"
    "\x52"
    "Cannot make directory entry\0"
    "\x53"
    "Fail on INT 24\0";

// Appends `text` to what `*at` has put of `size`, always leaving room for
// the terminator.
void append(char* to, std::size_t size, std::size_t* at, const char* text) {
  for (; *text != '\0' && *at + 1 < size; ++text) to[(*at)++] = *text;
  to[*at] = '\0';
}

}  // namespace

// On DOS the cause is DOS's own error code.
Status errno_status(int error) { return status_of(error); }

Status disk_full_status() { return status_of(DISK_FULL); }

void describe_status(const Status& status, char* text, std::size_t size) {
  if (size == 0) return;
  std::size_t at = 0;
  text[0] = '\0';
  if (status.error == 0) {
    if (status.outcome == Outcome::NOT_REGULAR) append(text, size, &at, "Not a regular file");
    if (status.outcome != Outcome::OK && status.outcome != Outcome::NOT_REGULAR) append(text, size, &at, "Failed");
    return;
  }
  for (const char* known = ERROR_WORDS; *known != '\0'; known += std::strlen(known) + 1) {
    if (static_cast<unsigned char>(*known) != status.error) continue;
    append(text, size, &at, known + 1);
    return;
  }
  // Any other, by its number.
  char digits[12];
  std::size_t count = 0;
  for (unsigned value = static_cast<unsigned>(status.error); count == 0 || value != 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  append(text, size, &at, "DOS error ");
  while (count > 0) {
    const char digit[2] = {digits[--count], '\0'};
    append(text, size, &at, digit);
  }
}

const Host& native_host() { return DOS_HOST; }

void dos_directory_unlock() {
  if (!file_is_open(lock_held)) return;
  (void)handle_call(0x3e00, lock_held);
  lock_held = File{};
  // Another run may hold it already, which keeps it.
  Registers r;
  (void)name_call(0x4100, LOCK_NAME, r);
}

}  // namespace platform
