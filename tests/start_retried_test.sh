#!/bin/sh
# The emulator runners' retries, with stand-ins for the emulator:
#   start_retried_test.sh START_RETRIED_SH
# A start that fails without a byte of output is tried again, up to three
# starts; one that printed anything keeps its output, bytes as they were,
# and its status, and is not tried again.
set -u
. "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A stand-in emulator: on each start it takes the next word of its plan and
# acts on it.  "silent:N" ends with status N and prints nothing; "print:N"
# writes bytes to both streams and "err:N" to standard error only, and ends
# with status N; "echo" copies its standard input to standard output and
# ends with status 0.
cat >"$scratch/wine" <<'EOF'
#!/bin/sh
starts=$(($(cat "$0.starts") + 1))
echo "$starts" >"$0.starts"
set -- $(cat "$0.plan")
shift $((starts - 1))
case $1 in
  silent:*) exit "${1#silent:}" ;;
  print:*) printf 'out\r\nno line end' && printf 'err\n' >&2 && exit "${1#print:}" ;;
  err:*) printf 'err\n' >&2 && exit "${1#err:}" ;;
  echo) exec cat ;;
esac
EOF
chmod +x "$scratch/wine"
printf 'out\r\nno line end' >"$scratch/printed.out"
printf 'err\n' >"$scratch/printed.err"
printf 'standard\ninput' >"$scratch/input"
: >"$scratch/nothing"

note() {
  printf '%s\n' "start_retried_test.sh: prog.exe printed nothing and ended with status $1; starting it again ($2 of 3)"
}

# check NAME PLAN STATUS STARTS OUT ERR_NOTES...: the runner's status, the
# emulator's number of starts and the runner's standard output; its
# standard error is the program's (for a printing last start) after the
# notes given.
check() {
  name=$1 plan=$2 want_status=$3 want_starts=$4 want_out=$5
  shift 5
  echo "$plan" >"$scratch/wine.plan"
  echo 0 >"$scratch/wine.starts"
  status=0
  (start_retried prog.exe "$scratch/wine" <"$scratch/input" >"$scratch/out" 2>"$scratch/err") || status=$?
  : >"$scratch/want.err"
  for line in "$@"; do
    case $line in
      printed.err) cat "$scratch/printed.err" >>"$scratch/want.err" ;;
      *) printf '%s\n' "$line" >>"$scratch/want.err" ;;
    esac
  done
  problem=""
  [ "$status" -eq "$want_status" ] || problem="$problem status $status, not $want_status;"
  starts=$(cat "$scratch/wine.starts")
  [ "$starts" -eq "$want_starts" ] || problem="$problem $starts starts, not $want_starts;"
  cmp -s "$scratch/out" "$scratch/$want_out" || problem="$problem standard output differs;"
  cmp -s "$scratch/err" "$scratch/want.err" || problem="$problem standard error differs;"
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAILED $name:$problem"
    echo "--- standard output"; cat "$scratch/out"
    echo "--- standard error"; cat "$scratch/err"
  else
    echo "ok $name"
  fi
}

check "a silent failed start, then a run that reads standard input" "silent:1 echo" 0 2 input \
  "$(note 1 2)"
check "a run that prints and fails is not started again" "print:7 echo" 7 1 printed.out printed.err
check "nor one that prints on standard error alone" "err:7 echo" 7 1 nothing printed.err
check "silent failed starts, then one that prints and fails" "silent:5 silent:5 print:3" 3 3 printed.out \
  "$(note 5 2)" "$(note 5 3)" printed.err
check "three silent failed starts are all there are" "silent:5 silent:6 silent:9 echo" 9 3 nothing \
  "$(note 5 2)" "$(note 6 3)" \
  "start_retried_test.sh: prog.exe printed nothing in 3 starts; the last ended with status 9"
check "a silent run that succeeds is not started again" "silent:0 echo" 0 1 nothing

[ "$failures" -eq 0 ]
