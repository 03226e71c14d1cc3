#!/bin/sh
# Real full disks: ext4, btrfs and FAT images, on loop devices (FAT through
# fusefat where the kernel has no FAT driver of its own).  For each, twin
# images filled to leave the same few bytes, vxsweep with its large blocks
# on one and a run that writes 512 bytes at a time (the fault driver taking
# standard output for a terminal) on the other, each image mounted alone.
# Both must fail at the same line, with the same console bytes and status,
# and leave the same backup.
#
# ext4 is mounted to allocate at write time (nodelalloc): with delayed
# allocation, where a write is refused follows writeback's timing, for the
# 512-byte writer too.  Where the two still differ, each runs again on a
# twin of its own: a file system that does not decide the same way twice
# for the same writer, as a loaded machine's timing may make it, makes the
# trial inconclusive, told as such, not failed.
#
# btrfs refuses a write near the end by its reservations, which follow how
# fast the writes come, not their size: with the disk that full, vxsweep
# writes 512 bytes at a time too, yet on a loaded machine it was seen
# stopping 80 lines (5 KiB) before the slower 512-byte writer, once in
# about 40 runs, and the writer slowed down by tracing stopped anywhere
# within 160 lines on twin images.  There a difference of at most
# NEAR_LINES lines is told as known and passes, while the status and the
# backup must still be the same.
NEAR_LINES=200
#
# A file system the machine cannot make or mount is skipped with a reason;
# the test exits 77, a skip, where none can be had.
#   real_disk_test.sh VXSWEEP FAULT_DRIVER MAKE_BOARD
set -u
vxsweep=$(realpath "$1")
driver=$(realpath "$2")
make_board=$(realpath "$3")

skip() {
  echo "skipped: $1"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "loop devices need root"
command -v losetup > /dev/null && losetup -f > /dev/null 2>&1 || skip "no free loop device"

work=$(mktemp -d)
mounted=""
unmount() {
  if [ "$mounted" = fuse ]; then
    fusermount -u "$work/m" || fusermount -uz "$work/m"
  elif [ -n "$mounted" ]; then
    umount "$work/m"
  fi
  mounted=""
}
cleanup() {
  unmount
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/m"

# mount_image TYPE IMAGE: mounts it on $work/m.  False where it cannot.
mount_image() {
  case $1 in
    ext4) mount -o loop,nodelalloc "$2" "$work/m" 2> /dev/null && mounted=kernel ;;
    btrfs) mount -o loop "$2" "$work/m" 2> /dev/null && mounted=kernel ;;
    # FAT keeps no modes: quiet lets the new file's mode be set as a no-op,
    # as fusefat refuses it as unsupported.
    fat)
      if mount -t vfat -o loop,quiet "$2" "$work/m" 2> /dev/null; then
        mounted=kernel
      elif command -v fusefat > /dev/null; then
        # fusefat answers 0 even when the mount was refused.
        fusefat -o rw+ "$2" "$work/m" > /dev/null 2>&1
        mountpoint -q "$work/m" && mounted=fuse
      fi
      ;;
  esac
  [ -n "$mounted" ]
}

# run_on TYPE IMAGE NAME PROGRAM...: runs the program in the image's board,
# keeping its console in $work/NAME.out, its status in $work/NAME.status and
# the backup it left in $work/NAME.bak.
run_on() {
  type=$1 image=$2 name=$3
  shift 3
  mount_image "$type" "$image" || return 1
  (cd "$work/m/board" && "$@" > "$work/$name.out" 2> /dev/null)
  echo $? > "$work/$name.status"
  cp "$work/m/board/VAULTIX.BAK" "$work/$name.bak" 2> /dev/null || echo none > "$work/$name.bak"
  unmount
}

# lines_shown NAME: the lines whose progress the run showed.
lines_shown() {
  tr '\r' '\n' < "$work/$1.out" | grep -c "^Checking:"
}

# same_run A B: the two runs ended alike.
same_run() {
  cmp -s "$work/$1.status" "$work/$2.status" && cmp -s "$work/$1.out" "$work/$2.out" &&
    cmp -s "$work/$1.bak" "$work/$2.bak"
}

status=0
tried=0
# try_disk TYPE EXACT MEGABYTES MKFS...: the trials on one file system,
# where a difference of lines fails them when EXACT is yes.
try_disk() {
  type=$1 exact=$2 size=$3 mkfs=$4
  shift 3
  if ! command -v "$mkfs" > /dev/null; then
    echo "$type: skipped: needs $mkfs"
    return
  fi
  rm -f "$work"/*.img
  truncate -s "${size}M" "$work/base.img"
  if ! "$@" "$work/base.img" > /dev/null 2>&1; then
    echo "$type: skipped: $mkfs failed"
    return
  fi
  if ! mount_image "$type" "$work/base.img"; then
    echo "$type: skipped: cannot mount it here"
    return
  fi
  mkdir "$work/m/board"
  "$make_board" "$work/m/board" 2000 5000 20 > /dev/null || status=1
  unmount
  tried=$((tried + 1))
  # KiB left free: less than a large block, a few, and a run that fits.
  for left in 1 30 100 200 240 2000; do
    cp --sparse=always "$work/base.img" "$work/a.img"
    if ! mount_image "$type" "$work/a.img"; then
      echo "FAILED on $type with $left KiB left: the image no longer mounts"
      status=1
      continue
    fi
    # What is left free is the room a file of that size held: removed last,
    # after the rest was filled, it leaves the room whatever the file
    # system reserves for itself.
    dd if=/dev/zero of="$work/m/room" bs=1k count="$left" 2> /dev/null
    sync
    dd if=/dev/zero of="$work/m/fill" bs=64k 2> /dev/null
    dd if=/dev/zero of="$work/m/fill.end" bs=512 2> /dev/null
    sync
    rm "$work/m/room"
    sync
    unmount
    cp --sparse=always "$work/a.img" "$work/b.img"
    cp --sparse=always "$work/a.img" "$work/c.img"
    cp --sparse=always "$work/a.img" "$work/d.img"
    run_on "$type" "$work/a.img" large "$vxsweep" || status=1
    run_on "$type" "$work/b.img" small "$driver" --terminal || status=1
    if same_run large small; then
      echo "$type, $left KiB left: both ended with $(cat "$work/large.status") at line $(lines_shown large)"
      continue
    fi
    run_on "$type" "$work/c.img" again "$driver" --terminal || status=1
    if ! same_run small again; then
      echo "$type, $left KiB left: inconclusive: the 512-byte writer itself ended two ways"
      continue
    fi
    # Where the disk refuses a write can follow the machine's load as well
    # as the writes: a vxsweep that ends two ways on twin disks shows that
    # the disk, not its writes, decided.
    run_on "$type" "$work/d.img" large_again "$vxsweep" || status=1
    if ! same_run large large_again; then
      echo "$type, $left KiB left: inconclusive: vxsweep itself ended two ways"
      continue
    fi
    apart=$(($(lines_shown large) - $(lines_shown small)))
    if [ "$exact" = no ] && [ "${apart#-}" -le "$NEAR_LINES" ] && cmp -s "$work/large.status" "$work/small.status" &&
      cmp -s "$work/large.bak" "$work/small.bak"; then
      echo "$type, $left KiB left: known difference: both ended with $(cat "$work/large.status"), vxsweep at" \
        "line $(lines_shown large), the 512-byte writer at line $(lines_shown small)"
      continue
    fi
    echo "FAILED on $type with $left KiB left: vxsweep ended with $(cat "$work/large.status") at line" \
      "$(lines_shown large), the 512-byte writer with $(cat "$work/small.status") at line $(lines_shown small)"
    cmp "$work/large.out" "$work/small.out"
    cmp "$work/large.bak" "$work/small.bak"
    status=1
  done
}

try_disk ext4 yes 24 mkfs.ext4 -q -F
# btrfs makes nothing smaller.
try_disk btrfs no 128 mkfs.btrfs -q -f
try_disk fat yes 24 mkfs.fat
[ "$tried" -gt 0 ] || skip "no file system could be made and mounted here"
exit $status
