#!/usr/bin/env bash
# Checks the two paths of the DOS layer that DOSBox never takes by itself:
# the critical-error handler's answer (INT24.COM raises INT 24h through the
# vector the start-up installed: it must answer 3, Fail), and a write to
# standard output that DOS completes only in part, as on a full disk
# (LAUNCH.COM ... SHORT makes each fall one byte short): the run must end
# with status 1, or keep its 1 or 2. A control run without SHORT prints the
# year with status 0. Each run is bounded by ports/dos/dosbox-run. And the
# .COM is the 3 KiB that README gives: less than 3.5 KiB.
# usage: ports/dos/layer-test.sh KALVEX.COM LAUNCH.COM INT24.COM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kalvex=$(realpath "$1")
launch=$(realpath "$2")
int24=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "layer-test: $*" >&2; exit 1; }
cd "$work"
size=$(stat -c %s "$kalvex")
[ "$size" -lt 3584 ] || fail "$(basename "$kalvex") is $size bytes, not the 3 KiB that README gives"
echo "$(basename "$kalvex"): $size bytes, 3 KiB"
printf '\x10\x20\x4a\x33\x4a\x33\0\0\0\0\0\0\x25\0\0\0\0\0\0' >GAME.M1

status=0
out=$("$here/dosbox-run" "$int24") || status=$?
[ "$status" = 3 ] && [ -z "$out" ] || fail "INT 24h answered $status (printing '$out'), not 3 (Fail)"
echo "the critical-error handler answers Fail"

# run TAIL EXPECTED-STATUS [--short-writes]: the status of KALVEX.COM started
# through LAUNCH.COM with TAIL.
run() {
  local tail=$1 expected=$2 status=0
  shift 2
  printf '%s' "$tail" >TAIL.BIN
  out=$("$here/dosbox-run" --launcher "$launch" --tail TAIL.BIN "$@" "$kalvex") || status=$?
  [ "$status" = "$expected" ] || fail "tail '$tail' $*: status $status, not $expected"
}
run ' GAME.M1 /q' 0
[ "$out" = 2437 ] || fail "without short writes the year is '$out', not 2437"
echo "whole writes: the year, status 0"
run ' GAME.M1 /q' 1 --short-writes
run ' GAME.M1' 1 --short-writes
run ' MISSING.M1 /h' 1 --short-writes
run '' 2 --short-writes
echo "short writes: status 1 for a report, 1 and 2 kept"
