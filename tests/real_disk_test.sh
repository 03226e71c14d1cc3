#!/bin/sh
# A real full disk, ext4 on a loop device: twin images filled to leave the
# same few bytes, vxsweep with its large blocks on one and a run that
# writes 512 bytes at a time (the fault driver taking standard output for a
# terminal) on the other.  Both must fail at the same line, with the same
# console bytes and status, and leave the backup whole.  Exits 77, a skip,
# where loop devices or mounting cannot be had.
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
command -v mkfs.ext4 > /dev/null || skip "needs mkfs.ext4"
command -v losetup > /dev/null && losetup -f > /dev/null 2>&1 || skip "no free loop device"

work=$(mktemp -d)
cleanup() {
  for side in a b; do mountpoint -q "$work/$side" && umount "$work/$side"; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/a" "$work/b"

truncate -s 24M "$work/base.img"
mkfs.ext4 -q -F "$work/base.img" || skip "mkfs.ext4 failed"
mount -o loop "$work/base.img" "$work/a" 2> /dev/null || skip "cannot mount a loop device here"
mkdir "$work/a/board"
"$make_board" "$work/a/board" 2000 5000 20 > /dev/null || exit 1
umount "$work/a"

status=0
# KiB left free: less than a large block, a few, and a run that fits.
for left in 1 30 100 200 240 2000; do
  cp "$work/base.img" "$work/a.img"
  mount -o loop "$work/a.img" "$work/a"
  dd if=/dev/zero of="$work/a/fill" bs=64k 2> /dev/null
  sync
  [ "$left" -gt 0 ] && truncate -s "-${left}K" "$work/a/fill"
  sync
  umount "$work/a"
  cp "$work/a.img" "$work/b.img"
  mount -o loop "$work/a.img" "$work/a"
  mount -o loop "$work/b.img" "$work/b"
  (cd "$work/a/board" && "$vxsweep" > "$work/a.out" 2> /dev/null)
  a_status=$?
  (cd "$work/b/board" && "$driver" --terminal > "$work/b.out" 2> /dev/null)
  b_status=$?
  if [ "$a_status" != "$b_status" ] || ! cmp -s "$work/a.out" "$work/b.out"; then
    echo "FAILED with $left KiB left: vxsweep ended with $a_status, the 512-byte writer with $b_status"
    cmp "$work/a.out" "$work/b.out"
    status=1
  elif ! cmp -s "$work/a/board/VAULTIX.BAK" "$work/b/board/VAULTIX.BAK"; then
    echo "FAILED with $left KiB left: the backups differ"
    status=1
  else
    echo "$left KiB left: both ended with $a_status at the same line"
  fi
  umount "$work/a" "$work/b"
done
exit $status
