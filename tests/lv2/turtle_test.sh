#!/bin/bash
# Every Turtle file of the bundles parses with Debian's serdi and validates
# with sord_validate against the LV2 schemas that Debian's lv2-dev ships; the
# two bundles describe their plug-ins and their faces in the same words.
#   turtle_test.sh BUNDLE [OTHER_BUNDLE]
set -euo pipefail
bundle=$1 other=${2-}
failed=0
files=("$bundle"/*.ttl)
names=$(cd "$bundle" && echo *.ttl)
[ "$names" = "manifest.ttl orvo.ttl presets.ttl ui.ttl" ] ||
  { echo "FAIL $bundle holds $names"; failed=1; }
for f in "${files[@]}"; do
  if serdi -i turtle -o ntriples "$f" > /dev/null; then
    echo "ok   serdi parses $(basename "$f")"
  else
    echo "FAIL serdi cannot parse $f"; failed=1
  fi
done

# The schemas: the vocabulary Debian's lv2-dev ships, and nothing else that
# happens to be installed beside it. The machine's own architecture's
# package is named: the i386 one (which the i386 lilv's development files
# bring) holds the same files, and with both installed the bare name is
# ambiguous to dpkg.
mapfile -t schemas < <(dpkg-query -L "lv2-dev:$(dpkg --print-architecture)" | grep -E '^/usr/lib/lv2/[^/]+\.lv2/[^/]+\.ttl$' | sort)
[ ${#schemas[@]} -gt 20 ] || { echo "FAIL only ${#schemas[@]} schema files in /usr/lib/lv2"; exit 1; }
if report=$(sord_validate "${schemas[@]}" "${files[@]}" 2>&1) &&
   grep -q "Found 0 errors" <<< "$report"; then
  echo "ok   sord_validate: $(tail -n 1 <<< "$report")"
else
  echo "FAIL sord_validate:"; echo "$report" | tail -n 30; failed=1
fi

if [ -n "$other" ]; then
  names=$(cd "$other" && echo *.ttl)
  [ "$names" = "manifest.ttl orvo.ttl presets.ttl ui.ttl" ] || { echo "FAIL $other holds $names"; failed=1; }
  for f in manifest.ttl orvo.ttl presets.ttl ui.ttl; do
    cmp "$bundle/$f" "$other/$f" || { echo "FAIL $other/$f differs"; failed=1; }
  done
  echo "ok   $other describes the same plug-ins and faces"
fi
exit $failed
