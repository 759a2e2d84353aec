#!/usr/bin/env bash
# Checks a Windows exe: it imports exactly the functions of LIST (one "DLL
# function" pair a line, sorted), its PE header names VERSION as the oldest
# Windows it runs on (the subsystem version: 5.1 is XP, 5.2 XP x64), and its
# resources hold the application manifest. Without LIST, prints the exe's
# imports in that form.
# usage: ports/windows/winexe.sh EXE [LIST VERSION]
set -euo pipefail
imports=$(objdump -p "$1" | awk '
  /DLL Name:/ { dll = $3; next }
  /^[ \t]*$/ { dll = "" }
  dll != "" && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll, $3 }
' | LC_ALL=C sort -u)
if [ $# -lt 2 ]; then
  printf '%s\n' "$imports"
  exit 0
fi
if ! diff -u "$2" <(printf '%s\n' "$imports"); then
  echo "$1 imports differ from $2: check each new function against the oldest Windows the exe is for (ports/windows/README.md), then update the list" >&2
  exit 1
fi
echo "$1: imports $(wc -l <"$2") functions, as listed in $2"

subsystem=$(objdump -p "$1" | awk '/^MajorSubsystemVersion/ { major = $2 } /^MinorSubsystemVersion/ { minor = $2 }
  END { print major "." minor }')
[ "$subsystem" = "$3" ] || { echo "$1: the PE header says subsystem version $subsystem, not $3" >&2; exit 1; }
echo "$1: the PE header says subsystem version $3"

# The manifest is resource 1 of type 24 (RT_MANIFEST).
objdump -p "$1" | sed -n '/The .rsrc Resource Directory section/,/^$/p' |
  grep -A 2 'Entry: ID: 0x000018' | grep -q 'Entry: ID: 0x000001' || {
  echo "$1 has no manifest resource" >&2
  exit 1
}
rsrc=$(mktemp)
trap 'rm -f "$rsrc"' EXIT
objcopy -O binary --only-section=.rsrc "$1" "$rsrc"
for setting in 'level="asInvoker"' '<ws2:longPathAware>true' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' '{e2011457-1546-43c5-a5fe-008deee3d3f0}'; do
  grep -qaF "$setting" "$rsrc" || { echo "$1: the manifest lacks $setting" >&2; exit 1; }
done
echo "$1: the manifest is resource 1 of type 24, asInvoker, long paths, Vista to 11"
