# An emulator's start can fail before the program runs at all: Wine now and
# then ends a test program within a tenth of a second, with a failing status
# and not a byte of output, and the same program passes when run again.  A
# program that has run has printed something (every test program does), so
# only a start that printed nothing is tried again.
#
# Sourced by the runners, which then call
#   start_retried PROGRAM COMMAND ARGS...
# It runs COMMAND ARGS with the runner's standard input and passes its
# standard output and standard error through unchanged as they come.  When
# the command fails without having printed a byte on either, it says so on
# standard error and starts it again, up to START_RETRIED_STARTS starts in
# all.  Returns the status of the last start.  PROGRAM names the program in
# those notes.
START_RETRIED_STARTS=3

start_retried() {
  retried_program=$1
  shift
  retried_seen=$(mktemp -d "${TMPDIR:-/tmp}/start-retried.XXXXXX") || return 125
  trap 'rm -rf "$retried_seen"' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  retried_start=1
  while :; do
    # Each stream goes on through tee, which keeps a copy to tell whether
    # anything came; the command's status comes back through a file, as a
    # pipeline's status is its last command's.
    {
      {
        {
          retried_status=0
          "$@" 3>&- 4>&- || retried_status=$?
          echo "$retried_status" >"$retried_seen/status"
        } | tee "$retried_seen/out" >&3
      } 2>&1 | tee "$retried_seen/err" >&4
    } 3>&1 4>&2
    retried_status=$(cat "$retried_seen/status" 2>/dev/null) || retried_status=125
    if [ "$retried_status" -eq 0 ] || [ -s "$retried_seen/out" ] || [ -s "$retried_seen/err" ]; then
      return "$retried_status"
    fi
    if [ "$retried_start" -ge "$START_RETRIED_STARTS" ]; then
      echo "${0##*/}: $retried_program printed nothing in $retried_start starts; the last ended with status $retried_status" >&2
      return "$retried_status"
    fi
    retried_start=$((retried_start + 1))
    echo "${0##*/}: $retried_program printed nothing and ended with status $retried_status;" \
      "starting it again ($retried_start of $START_RETRIED_STARTS)" >&2
  done
}
