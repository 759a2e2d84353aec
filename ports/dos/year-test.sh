#!/usr/bin/env bash
# Runs YEAR.BAT from the unpacked DOS zip under DOSBox's COMMAND.COM, as a
# player would type YEAR NAME there, and checks the exact bytes it prints:
# the year, the usage, Kalvex's own word on a missing file, the year of
# names that hold % or !, and nothing of its own about the file where
# KALVEX cannot be run, even after a program that left ERRORLEVEL 1. Each
# run is bounded by ports/dos/dosbox-run. Last, that README.TXT shows
# YEAR.BAT as it ships.
# usage: ports/dos/year-test.sh FOLDER   (the folder that holds YEAR.BAT)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "year-test: $*" >&2; exit 1; }

# check WHAT EXPECTED BATCH [ARGUMENT...]: BATCH, run in the work folder,
# prints EXPECTED, with CR LF line ends.
check() {
  local what=$1 expected=$2 got
  shift 2
  got=$(cd "$work" && "$here/dosbox-run" "$@") || true
  [ "$got" = "$(sed 's/$/\r/' <<<"$expected")" ] || fail "$what printed:
$(tr -d '\r' <<<"$got")
instead of:
$expected"
  echo "YEAR.BAT $what: prints what it should"
}

cp "$folder/YEAR.BAT" "$folder/KALVEX.COM" "$folder/GAME.H1" "$work/"
check "GAME.H1" "This file contains the years 2400 to 2437." YEAR.BAT GAME.H1
check "(no argument)" "Usage: YEAR FILE" YEAR.BAT
check "MISSING.M1" "File does not exist." YEAR.BAT MISSING.M1

# A name may hold % and !, which DOS passes on as they are: YEAR.BAT hands
# KALVEX the name it was given, never the one a second reading of its %
# would make, which lies beside it with another year. A batch file reads
# %% as the % a player types; each name has a run of its own, since
# DOSBox loses what a second CALL prints.
yearfile() { # YEAR NAME: a data file of that one year
  local n=$(($1 - 2400))
  { head -c 12 /dev/zero && printf "\\$(printf %03o $((n & 255)))\\$(printf %03o $((n >> 8)))" && head -c 5 /dev/zero; } >"$work/$2"
}
yearfile 2743 '100%.M1'
yearfile 2744 100.M1
yearfile 2745 'A%PATH%.M1'
yearfile 2746 '%1.M1'
yearfile 2747 'Y!OS!.M1'
yearfile 2748 'A%.M1'
for name in '100%.M1/2743' 'A%PATH%.M1/2745' '%1.M1/2746' 'Y!OS!.M1/2747' 'A%.M1/2748'; do
  printf '@ECHO OFF\r\nCALL YEAR %s\r\n' "${name%/*}" | sed 's/%/%%/g' >"$work/DRIVER.BAT"
  check "${name%/*}" "The year is ${name#*/}." DRIVER.BAT
done

# KALVEX.COM is neither here nor on the PATH; a copy under another name
# leaves ERRORLEVEL 1 first, with its own line (DOSBox loses the rest of a
# batch file's output after a redirection inside it). Then only the shell's
# line may follow: DOSBox words it "Illegal command", DOS "Bad command or
# file name".
mv "$work/KALVEX.COM" "$work/OTHER.COM"
printf '@ECHO OFF\r\nOTHER MISSING.M1 /h\r\nCALL YEAR GAME.H1\r\n' >"$work/DRIVER.BAT"
check "GAME.H1 without KALVEX, after ERRORLEVEL 1" "File does not exist.
Illegal command: KALVEX." DRIVER.BAT

# README.TXT shows YEAR.BAT, each of its lines indented by four blanks,
# with the same CR LF.
readme=$(cat "$folder/README.TXT")
[[ $readme == *"$(sed 's/^/    /' "$folder/YEAR.BAT")"* ]] || fail "README.TXT does not show YEAR.BAT as it ships"
echo "README.TXT: shows YEAR.BAT as it ships"
