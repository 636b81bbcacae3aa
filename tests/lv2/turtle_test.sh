#!/bin/bash
# Every Turtle file of the bundles parses with Debian's serdi and validates
# with sord_validate against the LV2 schemas that Debian's lv2-dev ships; the
# two bundles describe their plug-ins in the same words.
#   turtle_test.sh BUNDLE [OTHER_BUNDLE]
set -euo pipefail
bundle=$1 other=${2-}
failed=0
files=("$bundle"/*.ttl)
[ ${#files[@]} -eq 3 ] || { echo "FAIL $bundle holds ${#files[@]} Turtle files, not 3"; failed=1; }
for f in "${files[@]}"; do
  if serdi -i turtle -o ntriples "$f" > /dev/null; then
    echo "ok   serdi parses $(basename "$f")"
  else
    echo "FAIL serdi cannot parse $f"; failed=1
  fi
done

# The schemas: the vocabulary Debian's lv2-dev ships, and nothing else that
# happens to be installed beside it.
mapfile -t schemas < <(dpkg-query -L lv2-dev | grep -E '^/usr/lib/lv2/[^/]+\.lv2/[^/]+\.ttl$' | sort)
[ ${#schemas[@]} -gt 20 ] || { echo "FAIL only ${#schemas[@]} schema files in /usr/lib/lv2"; exit 1; }
if report=$(sord_validate "${schemas[@]}" "${files[@]}" 2>&1) &&
   grep -q "Found 0 errors" <<< "$report"; then
  echo "ok   sord_validate: $(tail -n 1 <<< "$report")"
else
  echo "FAIL sord_validate:"; echo "$report" | tail -n 30; failed=1
fi

if [ -n "$other" ]; then
  for f in "${files[@]}"; do
    cmp "$f" "$other/$(basename "$f")" || { echo "FAIL $other differs"; failed=1; }
  done
fi
exit $failed
