#!/usr/bin/env bash
# Checks what the Node runner adds to the module, beyond the end-to-end
# table: the runner opens names as the native command opens them (symbolic
# links and .. by the system, a removed current folder, blanks at a name's
# ends, a name that is not UTF-8, also with options given to Node, a folder deeper than PATH_MAX, a
# file that only an open descriptor still names, a pipe, and /dev/fd/N of
# descriptors the caller never opened, which Node may hold itself), a
# standard output that the caller opened on /dev/null for reading and
# writing is a written report, a closed standard input, output or error and low
# limits answer as README says, the module is found beside the runner's
# real path however Node is told to treat links, and a missing, cut or
# foreign module, a Node older than 18.20 (and no newer one, whatever its
# minor version) and a name it cannot tell the bytes of each give one line
# on standard error and status 3. Each case has a time bound.
# usage: ports/wasi/runner-test.sh RUNNER.mjs KALVEX [NODE]
#   RUNNER.mjs  the runner, with its module beside it
#   KALVEX      the native command, whose output and status are the measure
#   NODE        the node to run it with (node on PATH if not given)
set -euo pipefail
runner=$(realpath "$1")
kalvex=$(realpath "$2")
node=${3:-node}
# The cases run in other folders: a node named by its path is found from there.
[[ $node != */* ]] || node=$(realpath "$node")
module=${runner%.mjs}.wasm
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "runner-test: $*" >&2; exit 1; }
export LC_ALL=C

# A folder of files the names reach: a link to a folder, a relative link
# to a file, a file behind both.
mkdir -p "$work/games/real/sub" "$work/games/turns"
printf '\x10\x20\x4a\x33\x4a\x33\0\0\0\0\0\0\x25\0\0\0\0\0\0' >"$work/games/game.m1"
cp "$work/games/game.m1" "$work/games/real/in.m1"
ln -s real/sub "$work/games/sublink"
ln -s game.m1 "$work/games/rel.m1"
ln -s ../game.m1 "$work/games/turns/up.m1"

# same WHAT ARGUMENT...: the runner prints what the native command prints,
# nothing on standard error, and ends with its status, both run in games/.
# Node is given the options in nodeflags first.
nodeflags=()
same() {
  local what=$1 want got wantstatus=0 gotstatus=0
  shift
  want=$(cd "$work/games" && timeout 10 "$kalvex" "$@") || wantstatus=$?
  got=$(cd "$work/games" && timeout 30 "$node" "${nodeflags[@]}" "$runner" "$@" 2>"$work/stderr") || gotstatus=$?
  [ ! -s "$work/stderr" ] || fail "$what: standard error holds $(cat "$work/stderr")"
  [ "$got" = "$want" ] || fail "$what: the runner printed '$got', the command '$want'"
  [ "$gotstatus" = "$wantstatus" ] || fail "$what: the runner ended with $gotstatus, the command with $wantstatus"
  echo "runner $what: as the command ('$got', status $gotstatus)"
}
same "a plain name" game.m1 /h
same "a link to a folder, then .." sublink/../in.m1 /h
same "a missing folder, then .." nowhere/../game.m1 /h
same "a file named as a folder" game.m1/ /h
same "a relative link to a file" rel.m1 /q
same "a relative link from a folder" turns/up.m1 /q
same "a folder" real /h
same "an empty name" "" /h
# As old archives unpack: bytes ff fe, and a Latin-1 e acute.
cp "$work/games/game.m1" "$work/games/"$'\xff\xfe'.m1
cp "$work/games/game.m1" "$work/games/caf"$'\xe9'.m1
same "a name of bytes ff fe" $'\xff\xfe'.m1 /h
same "a name in Latin-1" "caf"$'\xe9'.m1 /q
same "a missing name in Latin-1" "gar"$'\xe7'"on.m1" /h
# Blanks and line ends are part of a name: " blank.m1 " is a file of its
# own, and "game.m1 " is none.
cp "$work/games/game.m1" "$work/games/ blank.m1 "
same "a name with a blank at each end" " blank.m1 " /h
same "a name with a blank at its end, of no file" "game.m1 " /h
same "a name ending in a line end, of no file" $'game.m1\n' /h
same "a name after a tab, of no file" $'\tgame.m1' /h
# Options given to Node itself stand before the runner's name.
nodeflags=(--no-warnings --stack-size=2000)
same "a name of bytes ff fe, Node given options" $'\xff\xfe'.m1 /h
same "a name in Latin-1, Node given options" "caf"$'\xe9'.m1 /q
nodeflags=()
# A --title for Node rewrites what Linux keeps of the command line: a name
# in UTF-8 still opens, and of one that is not the runner says it cannot
# tell the bytes, rather than open another file or none.
NODE_OPTIONS=--title=kalvex same "a plain name, Node's title changed" game.m1 /h

# Descriptors the caller never opened, named by their paths: Node holds
# some of these numbers itself, which the runner must never read.
for fd in $(seq 3 24); do
  same "/dev/fd/$fd, not opened by the caller" /dev/fd/$fd /h
done
same "/proc/self/fd/5, not opened by the caller" /proc/self/fd/5 /q

# runs WHAT SHELL-COMMAND: the native command and the runner, each in
# games/ through sh -c with "$1" the program and "$2" the runner (empty for
# the native command, which ${2:+"$2"} then drops), print the same, nothing
# on standard error, and end with the same status.
runs() {
  local what=$1 script=$2 want got wantstatus=0 gotstatus=0
  want=$(cd "$work/games" && timeout 10 sh -c "$script" sh "$kalvex" "") || wantstatus=$?
  got=$(cd "$work/games" && timeout 30 sh -c "$script" sh "$node" "$runner" 2>"$work/stderr") || gotstatus=$?
  [ ! -s "$work/stderr" ] || fail "$what: standard error holds $(cat "$work/stderr")"
  [ "$got" = "$want" ] || fail "$what: the runner printed '$got', the command '$want'"
  [ "$gotstatus" = "$wantstatus" ] || fail "$what: the runner ended with $gotstatus, the command with $wantstatus"
  echo "runner $what: as the command ('$got', status $gotstatus)"
}
runs "a pipe" 'cat game.m1 | "$1" ${2:+"$2"} /dev/stdin /q'
runs "a removed file still open as /dev/fd/3" \
  'cp game.m1 gone.m1 && exec 3<gone.m1 && rm gone.m1 && "$1" ${2:+"$2"} /dev/fd/3 /h'
# The report goes to /dev/null opened for reading and writing, as a caller
# or a daemon that detached opens it: that is a written report.
runs "a standard output on /dev/null, read-write" '"$1" ${2:+"$2"} game.m1 /q 1<>/dev/null; echo "status $?"'
runs "standard input, output and error on /dev/null, read-write" \
  '"$1" ${2:+"$2"} game.m1 /q 0<>/dev/null 1<>/dev/null 2<>/dev/null; echo "status $?"'

# A standard input or error closed before Node starts is /dev/null to it,
# as README says: named as the file, it is read as /dev/null, where the
# native command finds no such file.
for closed in '/dev/stdin /h <&-' '/proc/self/fd/0 /h <&-' '/dev/stderr /h 2>&-'; do
  got=$(cd "$work/games" && timeout 30 sh -c "\"\$1\" \"\$2\" $closed" sh "$node" "$runner" 2>"$work/stderr") && status=0 || status=$?
  [ "$got" = "File is not a Stars! data file." ] && [ "$status" = 1 ] && [ ! -s "$work/stderr" ] ||
    fail "$closed: '$got', status $status, standard error '$(cat "$work/stderr")'; README says 'File is not a Stars! data file.', status 1"
  echo "runner $closed: as README says ('$got', status $status)"
done
# So is a closed standard output: the run ends with status 0, where the
# native command's lost report ends with 1.
got=$(cd "$work/games" && timeout 30 sh -c '"$1" "$2" game.m1 /q >&-; echo "status $?"' sh "$node" "$runner" 2>"$work/stderr") || true
[ "$got" = "status 0" ] && [ ! -s "$work/stderr" ] ||
  fail "game.m1 /q >&-: '$got', standard error '$(cat "$work/stderr")'; README says status 0"
echo "runner game.m1 /q >&-: $got, as README says"

# Under low limits Node itself may not start: the run then ends with Node's
# own failure, never with an answer of Kalvex's, as README says; where it
# starts, it answers as the command does.
want=$(cd "$work/games" && "$kalvex" game.m1 /h)
for limit in '-n 16' '-n 10' '-v 300000'; do
  got=$(cd "$work/games" && timeout 30 sh -c "ulimit $limit && exec \"\$1\" \"\$2\" game.m1 /h" sh "$node" "$runner" 2>/dev/null) &&
    status=0 || status=$?
  if [ "$status" = 0 ]; then
    [ "$got" = "$want" ] || fail "under ulimit $limit: '$got', not '$want'"
    echo "runner under ulimit $limit: as the command ('$got')"
  else
    [ -z "$got" ] && [ "$status" -gt 2 ] || fail "under ulimit $limit: '$got', status $status: neither the command's answer nor Node's own failure"
    echo "runner under ulimit $limit: Node's own failure (status $status), as README says"
  fi
done

# A folder deeper than PATH_MAX, reached one level at a time.
deep=$work/games/deep
mkdir "$deep"
(
  cd "$deep"
  for level in $(seq 25); do
    mkdir "$(printf 'd%.0s' $(seq 200))"
    cd d*
  done
  cp "$work/games/game.m1" .
  [ "$(pwd | wc -c)" -gt 4096 ] || fail "the deep folder is only $(pwd | wc -c) bytes long"
  want=$(timeout 10 "$kalvex" game.m1 /h)
  got=$(timeout 30 "$node" "$runner" game.m1 /h 2>"$work/stderr")
  [ "$got" = "$want" ] && [ ! -s "$work/stderr" ] ||
    fail "in a folder deeper than PATH_MAX: '$got' (standard error '$(cat "$work/stderr")'), not '$want'"
)
echo "runner in a folder deeper than PATH_MAX: as the command"
rm -rf "$deep"

# Linked from another folder, and run with Node told to keep the link's
# path as the script's own: the module is still found beside the real path.
mkdir "$work/bin"
ln -s "$runner" "$work/bin/kalvex.mjs"
got=$(cd "$work/games" && timeout 30 "$node" --preserve-symlinks-main "$work/bin/kalvex.mjs" game.m1 /q 2>"$work/stderr") ||
  fail "through a link, with --preserve-symlinks-main: status $?, standard error '$(cat "$work/stderr")'"
[ "$got" = 2437 ] || fail "through a link, with --preserve-symlinks-main: '$got', not 2437"
echo "runner through a link, with --preserve-symlinks-main: 2437"

# refused WHAT SETUP...: one line on standard error that names what is
# wrong, nothing on standard output, status 3. SETUP runs in games/ with
# the runner's command line after it.
refused() {
  local what=$1 pattern=$2 got status=0
  shift 2
  got=$(cd "$work/games" && timeout 30 "$@" 2>"$work/stderr") || status=$?
  [ -z "$got" ] || fail "$what: standard output holds '$got'"
  [ "$(wc -l <"$work/stderr")" = 1 ] && grep -q "$pattern" "$work/stderr" ||
    fail "$what: standard error holds '$(cat "$work/stderr")', not one line naming $pattern"
  [ "$status" = 3 ] || fail "$what: status $status, not 3"
  echo "runner $what: $(cat "$work/stderr"), status 3"
}
# A copy of the runner beside a module of the case's own.
copy() { # MODULE-BYTES-FROM
  mkdir -p "$work/copy"
  cp "$runner" "$work/copy/kalvex.mjs"
  rm -f "$work/copy/kalvex.wasm"
  [ -z "$1" ] || cp "$1" "$work/copy/kalvex.wasm"
}
copy ""
refused "without its module" 'kalvex.wasm' "$node" "$work/copy/kalvex.mjs" game.m1 /q
head -c 1000 "$module" >"$work/cut.wasm"
copy "$work/cut.wasm"
refused "with a cut module" 'kalvex.wasm' "$node" "$work/copy/kalvex.mjs" game.m1 /q
printf '\0asm\1\0\0\0' >"$work/foreign.wasm"
copy "$work/foreign.wasm"
refused "with a module that is no command" 'kalvex.wasm' "$node" "$work/copy/kalvex.mjs" game.m1 /q
refused "with a name that is not UTF-8 and Node's title changed" 'not UTF-8' \
  env NODE_OPTIONS=--title=kalvex "$node" "$runner" $'\xff\xfe'.m1 /h

# Under each Node version, as process.version and process.versions tell it
# before the runner starts: from 18.20 on the module runs, as the command;
# an older Node is refused in one line that names its version, status 3.
for row in 18.19.1:refused 18.20.0:taken 18.20.4:taken 19.0.0:taken 20.11.0:taken 22.12.0:taken 23.1.0:taken \
  100.0.0:taken 17.9.1:refused 10.24.1:refused 8.17.0:refused 0.21.0:refused; do
  version=${row%:*}
  printf 'Object.defineProperty(process, "version", { value: "v%s" });\n' "$version" >"$work/node-$version.cjs"
  printf 'Object.defineProperty(process, "versions", { value: { ...process.versions, node: "%s" } });\n' "$version" \
    >>"$work/node-$version.cjs"
  if [ "${row#*:}" = taken ]; then
    nodeflags=(--require "$work/node-$version.cjs")
    same "under Node $version" game.m1 /q
    nodeflags=()
    continue
  fi
  got=$(cd "$work/games" && timeout 30 "$node" --require "$work/node-$version.cjs" "$runner" game.m1 /q 2>"$work/stderr") &&
    status=0 || status=$?
  want="kalvex: needs Node 18.20 or later, and this is Node $version"
  [ -z "$got" ] && [ "$(cat "$work/stderr")" = "$want" ] && [ "$(wc -l <"$work/stderr")" = 1 ] && [ "$status" = 3 ] ||
    fail "under Node $version: '$got', status $status, standard error '$(cat "$work/stderr")'; not refused as '$want', status 3"
  echo "runner under Node $version: $want, status 3"
done

# A removed current folder: an absolute name still reads, a relative one
# does not exist, as for the command.
for name in "$work/games/game.m1" game.m1; do
  mkdir "$work/gone"
  want=$(cd "$work/gone" && rmdir "$work/gone" && "$kalvex" "$name" /h) || true
  mkdir "$work/gone"
  got=$(cd "$work/gone" && rmdir "$work/gone" && timeout 30 "$node" "$runner" "$name" /h 2>"$work/stderr") || true
  [ "$got" = "$want" ] && [ ! -s "$work/stderr" ] || fail "$name in a removed folder: '$got' (standard error '$(cat "$work/stderr")'), not '$want'"
  echo "runner $name in a removed current folder: as the command ('$got')"
done
