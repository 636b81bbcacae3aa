#!/bin/bash
# Holds every #include "..." of a source tree to the rooms of
# builds/rooms.txt:
# - a library file (one in a room) includes headers of its own room and of
#   lower levels only, each by its path from the top of the tree: nothing
#   above, nothing beside it on its level, no host code;
# - host code (every other file) reaches the library through include/ alone;
# - the library's own unit tests, in tests/unit/<room>/ for each room they
#   test, may include any of it; nothing else in tests/ may, a test loose in
#   tests/unit/ or in a folder there no room is named for included;
# - the unit tests need no deliverable loaded: their fixtures are
#   tests/fixtures/, which host tests share, and nothing in tests/unit/
#   reaches into tests/host/, where the loader is.
#
#   check_rooms.sh ROOT              the tree at ROOT
#   check_rooms.sh --self-test ROOT  the check itself, on small trees with
#                                    ROOT's rooms, each with a known verdict
set -euo pipefail

# check ROOT: prints every include out of place, fails if there is one.
check() {
  local root=${1%/}
  local rooms=$root/builds/rooms.txt
  [[ -f $rooms ]] || { echo "no $rooms" >&2; return 2; }
  local dirs=() d
  for d in "$root"/*/; do
    d=${d%/}
    # Build trees, wherever they were put, are not sources.
    [[ -e $d/CMakeCache.txt ]] || dirs+=("$d")
  done
  local includes
  includes=$(find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 |
               xargs -0 grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null || true)
  [[ -n $includes ]] || return 0
  awk -v root="$root/" -v rooms="$rooms" '
      BEGIN {
        level = 0
        while ((getline line < rooms) > 0) {
          if (line ~ /^#/ || line ~ /^[[:space:]]*$/) continue
          n = split(line, names, /[[:space:]]+/)
          for (i = 1; i <= n; ++i) if (names[i] != "") rank[names[i]] = level
          ++level
        }
        bad = 0
      }
      {
        # path:line:#include "target"
        path = $0; sub(/:[0-9]+:.*/, "", path)
        rest = substr($0, length(path) + 2)
        lineno = rest; sub(/:.*/, "", lineno)
        target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
        file = substr(path, length(root) + 1)
        own = file; sub(/\/.*/, "", own)
        room = (index(target, "/") ? target : ""); sub(/\/.*/, "", room)
        where = file ":" lineno ": includes \"" target "\""
        if (file ~ /^tests\/unit\// && target ~ /^tests\/host\//) {
          print where ", the loader'"'"'s folder; a unit test'"'"'s fixtures are in tests/fixtures/"; bad = 1
        } else if (own in rank) {
          if (!(room in rank)) {
            print where ", not a room'"'"'s header by its path from the top"; bad = 1
          } else if (room != own && rank[room] == rank[own]) {
            print where ", beside " own " on its level"; bad = 1
          } else if (rank[room] > rank[own]) {
            print where ", a room above " own; bad = 1
          }
        } else if (file ~ /^tests\/unit\/[^\/]+\// &&
                   (split(file, part, "/") && (part[3] in rank))) {
          # The library'"'"'s own unit tests, in the folder of their room.
        } else if (room in rank && room != "include") {
          print where ", the library'"'"'s inside; host code has include/"; bad = 1
        }
      }
      END { exit bad }' <<<"$includes"
}

# self_test ROOT: each case is a tree of a few files with ROOT's rooms and the
# verdict the check must give it.
self_test() {
  local root=${1%/} tmp failed=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  # name | expected | file:included ...
  local cases=(
    "lower rooms|pass|primitives/a.h:records/b.h primitives/a.h:builds/c.h records/b.h:include/orvo.h"
    "own room|pass|frame/a.h:frame/b.h"
    "a room above|fail|primitives/a.h:frame/b.h"
    "the top from the bottom|fail|builds/a.h:abi/b.h"
    "beside on a level|fail|cell/a.h:detector/b.h"
    "a bare name|fail|primitives/a.h:b.h"
    "host code from a room|fail|frame/a.h:tests/host/b.h"
    "host code into records|fail|tests/host/a.h:records/b.h"
    "host code into the frame|fail|fuzz/a.cpp:frame/b.h"
    "host code through include|pass|kit/a.h:include/orvo.h kit/b.h:orvo.h kit/b.h:kit/a.h"
    "a unit test of the inside|pass|tests/unit/frame/a_test.cpp:frame/b.h"
    "a unit test of a level pair|pass|tests/unit/cell/a_test.cpp:detector/b.h"
    "a unit test loose in tests|fail|tests/a_test.cpp:frame/b.h"
    "a unit test loose in unit|fail|tests/unit/a_test.cpp:frame/b.h"
    "a unit test of no room|fail|tests/unit/misc/a_test.cpp:frame/b.h"
    "a unit test with a fixture|pass|tests/unit/frame/a_test.cpp:tests/fixtures/b.h"
    "a unit test with the loader|fail|tests/unit/frame/a_test.cpp:tests/host/library.h"
    "a host test with a fixture|pass|tests/host/a_test.cpp:tests/fixtures/b.h"
    "a build tree|pass|build/CMakeCache.txt: build/a.cpp:frame/b.h"
  )
  local c name expected pairs tree pair file target verdict
  for c in "${cases[@]}"; do
    IFS='|' read -r name expected pairs <<<"$c"
    tree=$tmp/${name// /_}
    mkdir -p "$tree/builds"
    cp "$root/builds/rooms.txt" "$tree/builds/"
    for pair in $pairs; do
      file=${pair%%:*}
      target=${pair#*:}
      mkdir -p "$(dirname "$tree/$file")"
      [[ -n $target ]] && echo "#include \"$target\"" >>"$tree/$file" || touch "$tree/$file"
    done
    if check "$tree" >/dev/null; then verdict=pass; else verdict=fail; fi
    if [[ $verdict != "$expected" ]]; then
      echo "self-test: $name: the check says $verdict, should $expected"
      failed=1
    fi
  done
  return $failed
}

if [[ ${1-} == --self-test ]]; then
  self_test "${2:?usage: check_rooms.sh --self-test ROOT}"
else
  check "${1:?usage: check_rooms.sh ROOT}"
fi
