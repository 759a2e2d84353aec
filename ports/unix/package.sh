#!/usr/bin/env bash
# Checks what Kalvex installs: the manual page renders without a warning,
# `cmake --install` into a temporary prefix lays out exactly the expected
# files, a build given no prefix installs into /usr/local, and the Debian
# package depends on no other package, passes lintian, installs, runs from
# PATH, has its manual page found, and is removed whole.
# usage: ports/unix/package.sh BUILD   (as root: it installs the package)
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

# A prefix whose path has a blank, as a user's may have: the page names it.
prefix="$work/with blank"
cmake --install "$build" --prefix "$prefix" >/dev/null
page=$prefix/share/man/man1/kalvex.1
[ -z "$(groff -man -ww -z "$page" 2>&1)" ] || fail "groff warns on the manual page"
if command -v mandoc >/dev/null; then
  [ -z "$(mandoc -Tlint "$page" 2>&1)" ] || fail "mandoc -Tlint warns on the manual page"
fi
grep -qF ".IR \"$prefix/share/doc/kalvex/\" ." "$page" || fail "the manual page does not name $prefix/share/doc/kalvex/"
expected='bin/kalvex
share/doc/kalvex/LICENSE
share/doc/kalvex/README.md
share/doc/kalvex/examples/game.h1
share/doc/kalvex/examples/game.m1
share/man/man1/kalvex.1'
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "cmake --install laid out:
$actual"
echo "cmake --install: the expected $(wc -l <<<"$actual") files"
# As README's command configures it, with no prefix given.
cmake -S "$(dirname "$0")/../.." -B "$work/noprefix" -DBUILD_TESTING=OFF >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$work/noprefix/CMakeCache.txt")
[ "$prefix" = /usr/local ] || fail "a build given no prefix installs into $prefix, not /usr/local"
echo "cmake --install: into /usr/local unless given a prefix"

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kalvex_*.deb)
for field in Depends Pre-Depends Recommends; do
  [ -z "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has $field: $(dpkg-deb -f "$deb" "$field")"
done
lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings"
dpkg -i "$deb" >/dev/null
installed=$(dpkg -L kalvex | while read -r f; do [ -d "$f" ] || echo "$f"; done)
[ "$(command -v kalvex)" = /usr/bin/kalvex ] || fail "kalvex is not on PATH"
[ "$(kalvex /usr/share/doc/kalvex/examples/game.m1 /q)" = 2437 ] || fail "the installed kalvex misreads its sample"
man -w kalvex >/dev/null || fail "man -w does not find kalvex(1)"
zgrep -qF /usr/share/doc/kalvex/ "$(man -w kalvex)" || fail "the packaged manual page does not name /usr/share/doc/kalvex/"
dpkg -r kalvex >/dev/null
for f in $installed; do
  [ ! -e "$f" ] || fail "dpkg -r left $f"
done
echo "$(basename "$deb"): lintian clean, installed, ran, found its page, removed $(wc -l <<<"$installed") files"
