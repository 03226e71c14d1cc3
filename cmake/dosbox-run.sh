#!/bin/sh
# Runs a DOS .COM program in headless DOSBox, on board directories of the host.
#
#   dosbox-run.sh PROGRAM.COM [ARG...]
#     in the current directory, as an emulator for ctest: the program's
#     standard output on this one's, its exit status as this one's.
#   dosbox-run.sh --batch PROGRAM.COM LIST
#     for each line of LIST, the board's directory and then each argument,
#     every one of them followed by a unit separator (1Fh): the N-th line's
#     standard output into LIST.N.out and its exit status into LIST.N.status,
#     the boards spread over a few DOSBox starts at once.  A board may be a
#     file instead, the image of a FAT floppy, which DOSBox's own FAT driver
#     then serves as C: (imgmount), with its clusters and its full disk.
#     A line may begin with a field +N: LOADFIX takes N KiB of DOS's memory
#     before the run and gives it back after, and then DOS's MEM reports
#     into LIST.N.mem, so that a run that wrote past its memory shows there
#     (or hangs MEM, which leaves no report).  A field >DIR next, where DIR
#     is a directory of the host, mounts it as E: for the run's standard
#     output, so that a small disk there fills under the console alone.
#
# Each board's directory is mounted as C: in turn and the program run there
# from D:, a scratch directory, by a batch file that sends standard output to
# a file and reads the status with an IF ERRORLEVEL ladder.  DOSBox reads a
# directory once, as it mounts it: nothing may change the boards meanwhile.
#
# A DOSBox that ends before the program has given anything, output or
# status, is taken for a start that failed: the runner starts it again from
# that board, at most three times, and says so on standard error.  A board
# that gave output and then no status failed in its run, as does one that
# still gives nothing after three starts: its status is 125.  Arguments are
# passed in double quotes, and may hold none themselves, nor % < > |.
set -eu

DOSBOX=${DOSBOX:-dosbox}
# DOSBox costs most of a second to start, whatever it then runs; past this
# many boards a list is shared among parallel starts.
STARTS=${VXSWEEP_DOSBOX_STARTS:-3}
# The processor DOSBox gives the program: its fast core by default, or
# another to try, say VXSWEEP_DOSBOX_CORE=normal VXSWEEP_DOSBOX_CPUTYPE=386.
CORE=${VXSWEEP_DOSBOX_CORE:-dynamic}
CPUTYPE=${VXSWEEP_DOSBOX_CPUTYPE:-auto}
BOARDS_PER_START_AT_LEAST=8
ATTEMPTS=3
STARTED_BAD=125

say() { echo "dosbox-run: $*" >&2; }

# The arguments on a line of the batch file, each in double quotes.
quoted_arguments() {
  text=""
  for argument in "$@"; do
    case $argument in
      *[\"%\<\>\|]*) say "an argument DOS cannot be given: $argument"; return 1 ;;
    esac
    text="$text \"$argument\""
  done
  printf '%s' "$text"
}

SEPARATOR=$(printf '\037')

# run_start WORK FIRST LAST: one DOSBox start for the lines FIRST to LAST of
# WORK/list, with their results in WORK/O<N>.TXT and WORK/STATUS.TXT.
run_start() {
  work=$1
  from=$2
  to=$3
  batch=$work/RUN.BAT
  printf '@echo off\r\n' >"$batch"
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    if [ "$n" -lt "$from" ] || [ "$n" -gt "$to" ]; then continue; fi
    # Split at the separators alone, each field kept, an empty one too.
    old_ifs=$IFS
    IFS=$SEPARATOR
    set -f
    # shellcheck disable=SC2086
    set -- $line
    set +f
    IFS=$old_ifs
    taken=""
    case $1 in
      +*) taken=${1#+}; shift ;;
    esac
    output_on=""
    case $1 in
      \>*) output_on=${1#>}; shift ;;
    esac
    directory=$1
    shift
    arguments=$(quoted_arguments "$@") || arguments=" ?unpassable?"
    rm -f "$work/O$n.TXT" "$work/M$n.TXT"
    {
      if [ -n "$taken" ]; then printf 'LOADFIX -%s >NUL\r\n' "$taken"; fi
      if [ -f "$directory" ]; then
        printf 'imgmount c "%s" -t floppy >NUL\r\n' "$directory"
      else
        printf 'mount c "%s"\r\n' "$directory"
      fi
      printf 'c:\r\n'
      if [ -n "$output_on" ]; then
        printf 'mount e "%s" >NUL\r\n' "$output_on"
        printf 'D:\\VXSWEEP.COM%s >E:\\O%d.TXT\r\n' "$arguments" "$n"
      else
        printf 'D:\\VXSWEEP.COM%s >D:\\O%d.TXT\r\n' "$arguments" "$n"
      fi
      k=0
      while [ "$k" -lt 255 ]; do
        printf 'IF ERRORLEVEL %d IF NOT ERRORLEVEL %d ECHO %d %d>>D:\\STATUS.TXT\r\n' "$k" $((k + 1)) "$n" "$k"
        k=$((k + 1))
      done
      printf 'IF ERRORLEVEL 255 ECHO %d 255>>D:\\STATUS.TXT\r\n' "$n"
      if [ -n "$output_on" ]; then printf 'COPY E:\\O%d.TXT D:\\O%d.TXT >NUL\r\nmount -u e >NUL\r\n' "$n" "$n"; fi
      if [ -n "$taken" ]; then printf 'LOADFIX -F >NUL\r\nMEM >D:\\M%d.TXT\r\n' "$n"; fi
      printf 'd:\r\n'
      printf 'mount -u c >NUL\r\n'
    } >>"$batch"
  done <"$work/list"
  cat >"$work/dosbox.conf" <<EOF
[sdl]
usescancodes=false
[dosbox]
memsize=16
[cpu]
core=$CORE
cputype=$CPUTYPE
cycles=fixed 1000000
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
# DOSBox's own defaults for the memory past 640 KiB: the chain of memory
# control blocks goes on into the upper memory, so that a program that
# writes past the end of its block breaks it.
[dos]
xms=true
ems=false
umb=true
[autoexec]
mount d "$work"
d:
call RUN.BAT
exit
EOF
  # DOSBox writes nothing of its own where it runs, but the boards stay clear.
  (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 $((60 + 10 * (to - from + 1))) "$DOSBOX" -conf "$work/dosbox.conf" -noconsole \
    >"$work/dosbox.log" 2>&1) || true
}

# run_range LIST WORK FIRST LAST: the lines FIRST to LAST, started again
# where a start failed.
run_range() {
  list=$1
  work=$2
  next=$3
  last=$4
  mkdir -p "$work"
  cp "$program" "$work/VXSWEEP.COM"
  cp "$list" "$work/list"
  attempt=1
  while [ "$next" -le "$last" ]; do
    rm -f "$work/STATUS.TXT"
    run_start "$work" "$next" "$last"
    touch "$work/STATUS.TXT"
    tr -d '\r' <"$work/STATUS.TXT" >"$work/status"
    while [ "$next" -le "$last" ]; do
      status=$(awk -v n="$next" '$1 == n { print $2; exit }' "$work/status")
      output=$work/O$next.TXT
      if [ -f "$work/M$next.TXT" ]; then cp "$work/M$next.TXT" "$list.$next.mem"; fi
      if [ -n "$status" ]; then
        cp "$output" "$list.$next.out"
        echo "$status" >"$list.$next.status"
      elif [ -s "$output" ]; then
        say "board $next gave output but DOSBox ended before its status"
        cp "$output" "$list.$next.out"
        echo "$STARTED_BAD" >"$list.$next.status"
      else
        break
      fi
      next=$((next + 1))
      attempt=1
    done
    if [ "$next" -gt "$last" ]; then break; fi
    if [ "$attempt" -lt "$ATTEMPTS" ]; then
      attempt=$((attempt + 1))
      say "DOSBox ended before board $next gave anything; starting it again (start $attempt of $ATTEMPTS)"
      continue
    fi
    say "board $next gave nothing in $ATTEMPTS starts of DOSBox"
    : >"$list.$next.out"
    echo "$STARTED_BAD" >"$list.$next.status"
    next=$((next + 1))
    attempt=1
  done
}

run_batch() {
  list=$1
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/dosbox-run.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  total=$(wc -l <"$list")
  starts=$(((total + BOARDS_PER_START_AT_LEAST - 1) / BOARDS_PER_START_AT_LEAST))
  if [ "$starts" -gt "$STARTS" ]; then starts=$STARTS; fi
  if [ "$starts" -lt 1 ]; then starts=1; fi
  share=$(((total + starts - 1) / starts))
  first=1
  index=0
  while [ "$first" -le "$total" ]; do
    last=$((first + share - 1))
    if [ "$last" -gt "$total" ]; then last=$total; fi
    run_range "$list" "$scratch/$index" "$first" "$last" &
    first=$((last + 1))
    index=$((index + 1))
  done
  wait
}

if [ "${1:-}" = "--batch" ]; then
  program=$2
  run_batch "$3"
  exit 0
fi

program=$1
shift
one=$(mktemp -d "${TMPDIR:-/tmp}/dosbox-one.XXXXXX")
trap 'rm -rf "$one"' EXIT
{
  printf '%s%s' "$PWD" "$SEPARATOR"
  for argument in "$@"; do printf '%s%s' "$argument" "$SEPARATOR"; done
  printf '\n'
} >"$one/list"
(run_batch "$one/list")
cat "$one/list.1.out"
exit "$(cat "$one/list.1.status")"
