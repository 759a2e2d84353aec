#!/usr/bin/env bash
# Runs year.bat from an unpacked Windows zip under Wine's cmd, from another
# folder, as a player would type `year "NAME"` there, and checks the exact
# bytes it prints, an empty standard error and its status. Every name holds
# characters that cmd treats as syntax (& ^ ! ( ) ; , = ' and blanks), and
# names typed without quotes or with * or ? get their one line and status 2; the
# folder holds canary.bat, which a name that escaped its quotes would run,
# and a decoy kalvex.bat, which year.bat must not run in place of the
# kalvex.exe beside it. Wine's cmd reads a % in a batch file's arguments
# again, where Windows' does not: a name that begins with % must still come
# through, and one with a % further on be refused with status 2, never read
# as another name; where neither it nor the file that reading names is
# there, year.bat prints the name as read. Beside a name that holds & or
# brackets, or begins with %, a comma or semicolon cmd drops goes unseen
# and the file is read. Under delayed expansion, at a prompt as on cmd's
# command line, cmd reads !NAME! before year.bat sees it: every name is
# refused. Last, README.TXT must show year.bat as it ships.
# usage: ports/windows/year-test.sh FOLDER   (the folder that holds year.bat)
set -euo pipefail
folder=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "year-test: $*" >&2; exit 1; }
# Wine takes the names in the locale's encoding: UTF-8, as they are written here.
export WINEDEBUG=-all LC_ALL=C.UTF-8
yearbat=$(winepath -w "$folder/year.bat" 2>/dev/null)

cd "$work"
printf '@ECHO CANARY\r\n@ECHO ran >"%%~dp0canary.txt"\r\n' >canary.bat
printf '@ECHO DECOY\r\n' >kalvex.bat
run=h1
sentence='This file contains the years 2400 to 2437.'

# wine ARGS...: its standard input from the file $input where it is set,
# its standard output in stdout, its standard error in stderr, and its
# status. Under a heavy load (two cores, four of these
# beside each other) Wine now and then fails to start a program, and its
# cmd then says it cannot recognize it: such a run is made once more. A
# program that is not there is never recognized.
runwine() {
  local code
  for _ in 1 2; do
    code=0
    timeout 30 wine "$@" <"${input:-/dev/stdin}" >"$work/stdout" 2>"$work/stderr" || code=$?
    grep -q "^Can't recognize " "$work/stderr" || break
  done
  return "$code"
}

# check WHAT STATUS EXPECTED: runs drv.bat, made by the caller, or the
# command line given after EXPECTED.
check() {
  local what=$1 status=$2 expected=$3 got code
  shift 3
  [ $# -gt 0 ] || set -- cmd /c drv.bat
  code=0
  runwine "$@" || code=$?
  got=$(tr -d '\r' <"$work/stdout")
  [ -z "$(cat "$work/stderr")" ] || fail "$what: standard error holds $(cat "$work/stderr")"
  [ "$got" = "$expected" ] || fail "$what printed:
$got
instead of:
$expected"
  [ "$code" = "$status" ] || fail "$what ended with status $code, not $status"
  [ ! -e canary.txt ] || fail "$what ran canary.bat"
  echo "year.bat $what: prints what it should, status $status"
}

# yearof NAME: the driver types year "NAME" in this folder. A batch file
# reads %% as the % a player types.
yearof() {
  printf '@"%s" "%s"\r\n' "$yearbat" "${1//%/%%}" >drv.bat
}

for name in game.h1 'name with blanks.m1' 'x&canary&.m1' 'x)&canary&(.m1' 'Tom & Jerry.m1' 'a^b.m1' \
  'a^&canary^&.m1' 'a!b!.m1' '!canary!.m1' '(x).m1' 'a;b,c=d.m1' "it's.m1" 'x=&canary.m1' \
  '%1.m1' '%~dp0.m1' '%&canary&.m1' '%' 'game.h1 '; do
  cp "$folder/game.$run" "$name"
  yearof "$name"
  check "\"$name\"" 0 "$name:
$sentence"
done
yearof missing.m1
check '"missing.m1"' 1 'missing.m1:
File does not exist.'
yearof 'gone&canary&.m1'
check '"gone&canary&.m1" (no such file)' 1 'gone&canary&.m1:
File does not exist.'
printf '@"%s"\r\n' "$yearbat" >drv.bat
check '(no argument)' 2 'usage: year FILE'

# A name typed without quotes reaches year.bat as several arguments where it
# holds a blank, a comma, a semicolon or =; a * or ? makes it a pattern. The
# files are there, so that reading any of them would print a year.
split='year takes one file name: put it in quotes, as in  year "Smith, J.m1"'
pattern='year takes one file, not a pattern: no file name holds * or ?'
for name in Smith,J.m1 turn=5.m1 'a;b.m1' 'two words.m1' Smith J.m1; do
  cp "$folder/game.$run" "$name"
done
for typed in Smith,J.m1 turn=5.m1 'a;b.m1' 'two words.m1'; do
  printf '@"%s" %s\r\n' "$yearbat" "$typed" >drv.bat
  check "$typed (unquoted)" 2 "$split"
done
# cmd drops a comma, semicolon, = or blank that begins or ends the line:
# year must still see it, and ask for quotes rather than read game.h1.
for typed in 'game.h1,' ',game.h1' '=game.h1' 'game.h1;' ';game.h1' 'game.h1=' 'game.h1 ,' ', game.h1' \
  '"a,b.m1",' ',"a,b.m1"' '"game.h1";' '	game.h1,'; do
  printf '@"%s" %s\r\n' "$yearbat" "$typed" >drv.bat
  check "$typed (a delimiter cmd drops)" 2 "$split"
done
cp "$folder/game.$run" a,b.m1
# Blanks after the name are no part of it.
printf '@"%s" game.h1  \r\n' "$yearbat" >drv.bat
check 'game.h1 and blanks' 0 "game.h1:
$sentence"
printf '@"%s" "a,b.m1"\t\r\n' "$yearbat" >drv.bat
check '"a,b.m1" and a tab' 0 "a,b.m1:
$sentence"
for typed in '*.m1' '"*.m1"' '"nomatch?.m1"' 'Smith?J.m1'; do
  printf '@"%s" %s\r\n' "$yearbat" "$typed" >drv.bat
  check "$typed" 2 "$pattern"
done
yearof ''
check '""' 2 'usage: year FILE'

# The C runtime reads \" as a quote: a name that ends in backslashes must
# still reach kalvex.exe as typed, with /h apart (the banner would show
# /h taken into the name).
mkdir -p sub/deeper
for name in 'sub\' 'sub\deeper\' 'sub\\' '\' 'C:\' 'x)&canary&(!a!\' '%(x)\' '%\'; do
  yearof "$name"
  check "\"$name\"" 1 "$name:
File does not exist."
done
cp "$folder/game.$run" sub/game.h1
yearof 'sub\game.h1'
check '"sub\game.h1"' 0 'sub\game.h1:
'"$sentence"

# Wine's cmd reads a % past a name's first character again, as a variable,
# an argument, or a % that ends nothing: year.bat must refuse such a name,
# and neither read another file under it nor end in a syntax error. Where
# that reading drops a % or keeps a %% as one, the file it would be read
# as is there; where it replaces a variable or an argument and leaves no %
# behind, only the typed file is, and year.bat sees the name read as
# another file's.
reread='this cmd reads the % of this name again: type  kalvex "NAME" /h'
for name in '100%.m1' 100.m1 '50%' 50 'a%%b.m1' 'a%b.m1' 'game.h1%' '%PATH%.m1' '%PATH.m1' \
  'a%b%c.m1' 'a%2b.m1' 'x%~dp0.m1' 'x%&canary&%.m1'; do
  cp "$folder/game.$run" "$name"
done
for name in '100%.m1' '50%' 'a%%b.m1' 'game.h1%' '%PATH%.m1' 'missing%.m1' \
  'a%b%c.m1' 'a%2b.m1' 'x%~dp0.m1' 'x%&canary&%.m1'; do
  yearof "$name"
  check "\"$name\" (a % Wine's cmd reads again)" 2 "$reread"
done
printf '@"%s" 100%%%%.m1\r\n' "$yearbat" >drv.bat
check '100%.m1 (unquoted, a % Wine reads again)' 2 "$reread"
# Where neither the file typed nor the one that reading names is there,
# year.bat cannot tell: it prints the name as cmd read it, here with %b%
# unset, and kalvex.exe's answer.
unset b
yearof 'nofile%b%c.m1'
check '"nofile%b%c.m1" (neither it nor nofilec.m1 there)' 1 'nofilec.m1:
File does not exist.'
# Typed on cmd's own command line, as a host runs it under Wine.
for name in '100%.m1' '%1.m1' '%~dp0.m1'; do
  case $name in
  100*) check "\"$name\" on cmd's command line" 2 "$reread" cmd /c "$yearbat" "$name" ;;
  *) check "\"$name\" on cmd's command line" 0 "$name:
$sentence" cmd /c "$yearbat" "$name" ;;
  esac
done

# A second argument is refused even beside a name that holds &, where the
# line as typed is not compared.
printf '@"%s" "Tom & Jerry.m1" extra\r\n' "$yearbat" >drv.bat
check '"Tom & Jerry.m1" extra' 2 "$split"
# There a comma or semicolon that cmd drops next to the quotes goes
# unseen, and the file is read, as README.md says.
cp "$folder/game.$run" 'x(1).m1'
for typed in '"Tom & Jerry.m1",' '"x(1).m1";' ',"Tom & Jerry.m1"' ';"x(1).m1"' '"%1.m1",'; do
  printf '@"%s" %s\r\n' "$yearbat" "${typed//%/%%}" >drv.bat
  name=${typed//[\",;]/}
  check "$typed (a delimiter cmd drops, unseen)" 0 "$name:
$sentence"
done
# A name typed without quotes with an escaped & | < > or ^ holds it as
# data: the line around it is never set unquoted, where it would run
# canary.m1.bat or canary.bat, write canary.txt, read a missing file, or
# join the next line of year.bat to its last ^.
printf '@ECHO CANARY\r\n@ECHO ran >"%%~dp0canary.txt"\r\n' >canary.m1.bat
cp "$folder/game.$run" 'Tom&canary.m1'
printf '@"%s" Tom^&canary.m1\r\n' "$yearbat" >drv.bat
check 'Tom^&canary.m1 (unquoted)' 0 "Tom&canary.m1:
$sentence"
for typed in 'a^|canary' 'a^>canary.txt' 'a^<missing' 'game.h1^^'; do
  printf '@"%s" %s\r\n' "$yearbat" "$typed" >drv.bat
  check "$typed (unquoted)" 1 "${typed/^/}:
File does not exist."
done

# Under delayed expansion (cmd /v:on, or SETLOCAL EnableDelayedExpansion in
# the batch file that calls it; Wine's cmd ignores the registry's) cmd
# puts the value of each !NAME! in the line it is given before year.bat or
# kalvex.exe sees it, so year.bat knows no name as typed and refuses each.
# y!OS!.m1 lies beside yWindows_NT.m1, the name cmd reads it as, which
# holds another year; !kept!.m1 beside game.m1, and it holds too few bytes
# to be a data file. The lines typed at a prompt come on cmd's standard
# input, after its banner, measured here.
delayed='this cmd reads !NAME! in what is typed: type  cmd /v:off  first'
yearfile() { # YEAR NAME: a data file of that one year
  local n=$(($1 - 2400))
  { head -c 12 /dev/zero && printf "\\$(printf %03o $((n & 255)))\\$(printf %03o $((n >> 8)))" && head -c 5 /dev/zero; } >"$2"
}
yearfile 2743 'y!OS!.m1'
yearfile 2749 yWindows_NT.m1
cp "$folder/game.$run" game.m1
printf 'short' >'!kept!.m1'
typein() { # LINE...: what is typed at the prompt, then EXIT with its status
  printf '%s\r\n' "$@" 'EXIT %ERRORLEVEL%' >"$work/typed"
}
typein
input=$work/typed runwine cmd /q || fail "cmd /q ended with status $? on EXIT"
banner=$(tr -d '\r' <"$work/stdout")
[ -n "$banner" ] || fail "cmd /q printed no banner"
kalvexexe=$(winepath -w "$folder/kalvex.exe" 2>/dev/null)
yearof 'y!OS!.m1'
check '"y!OS!.m1" (delayed expansion off)' 0 'y!OS!.m1:
The year is 2743.'
for name in 'y!OS!.m1' 'a!b!.m1' '!canary!.m1' game.h1; do
  check "\"$name\" under cmd /v:on" 2 "$delayed" cmd /v:on /c "$yearbat" "$name"
done
kept=game check '"!kept!.m1" under cmd /v:on, kept=game' 2 "$delayed" cmd /v:on /c "$yearbat" '!kept!.m1'
kept=game check 'kalvex.exe "!kept!.m1" under cmd /v:on, kept=game' 0 "$sentence" cmd /v:on /c "$kalvexexe" '!kept!.m1' /h
typein "\"$yearbat\" \"y!OS!.m1\""
input=$work/typed check '"y!OS!.m1" typed at a cmd /v:on prompt' 2 "$banner
$delayed" cmd /v:on /q
typein "\"$kalvexexe\" \"y!OS!.m1\" /h"
input=$work/typed check 'kalvex.exe "y!OS!.m1" typed at a cmd /v:on prompt' 0 "$banner
The year is 2749." cmd /v:on /q
typein 'cmd /v:off /q' "\"$yearbat\" \"y!OS!.m1\""
input=$work/typed check '"y!OS!.m1" typed at a cmd /v:off started at a cmd /v:on prompt' 0 "$banner
$banner
y!OS!.m1:
The year is 2743." cmd /v:on /q
printf '@SETLOCAL EnableDelayedExpansion\r\n@"%s" "game.h1"\r\n' "$yearbat" >drv.bat
check '"game.h1" from a batch file with SETLOCAL EnableDelayedExpansion' 2 "$delayed"

# Typed at a prompt, year.bat leaves the prompt's variables as they were,
# here through its longest path, a name typed without quotes.
typein 'SET >before.txt' "\"$yearbat\" game.h1" 'SET >after.txt'
input=$work/typed check 'game.h1 typed at a prompt' 0 "$banner
game.h1:
$sentence" cmd /q
cmp -s before.txt after.txt || fail "game.h1 typed at a prompt left its variables changed:
$(diff before.txt after.txt)"
echo "year.bat game.h1 typed at a prompt: the prompt's variables stay as they were"

# Variables that year.bat uses, already set by the caller's environment,
# change nothing.
for typed in '*.m1' '"sub\"' 'game.h1' '"100%%.m1"'; do
  printf '@SET "plain=1"\r\n@SET "name=x"\r\n@SET "ends=\\\\"\r\n@SET "again=xxx"\r\n@SET "typed=|"\r\n@SET "rest=\\"\r\n@"%s" %s\r\n' \
    "$yearbat" "$typed" >drv.bat
  case $typed in
  '*.m1') check "$typed, with its variables set" 2 "$pattern" ;;
  '"sub\"') check "$typed, with its variables set" 1 'sub\:
File does not exist.' ;;
  *%*) check "$typed, with its variables set" 2 "$reread" ;;
  *) check "$typed, with its variables set" 0 "game.h1:
$sentence" ;;
  esac
done

# A name outside the code page comes through Wine's own command line; cmd
# echoes it in the code page, so only kalvex's sentence is compared.
name='Spiel-Übersicht ☃.m1'
cp "$folder/game.$run" "$name"
runwine cmd /c "$yearbat" "$name"
got=$(tr -d '\r' <"$work/stdout" | tail -n 1)
[ "$got" = "$sentence" ] || fail "\"$name\" gave '$got', not '$sentence'"
echo "year.bat \"$name\": kalvex reads it"

# README.TXT shows year.bat, each of its lines indented by four blanks,
# with the same CR LF. Last, so that a year.bat changed alone is refused
# for what it does first.
readme=$(cat "$folder/README.TXT")
[[ $readme == *"$(sed 's/^/    /' "$folder/year.bat")"* ]] || fail "README.TXT does not show year.bat as it ships"
echo "README.TXT: shows year.bat as it ships"
