#!/bin/bash
# Every Turtle file of the bundles parses with Debian's serdi and validates
# with sord_validate against the LV2 schemas that Debian's lv2-dev ships; the
# two bundles describe their plug-ins in the same words, the first (the
# 64-bit one) with the plug-ins' face besides, which the other lacks.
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
  [ "$names" = "manifest.ttl orvo.ttl presets.ttl" ] || { echo "FAIL $other holds $names"; failed=1; }
  for f in orvo.ttl presets.ttl; do
    cmp "$bundle/$f" "$other/$f" || { echo "FAIL $other/$f differs"; failed=1; }
  done
  # The manifests as triples, read at one base: the other's are all in this
  # one, which adds the face's alone (a UI's own triples, a plug-in's ui:ui,
  # and ui.ttl as a plug-in's data).
  triples() { serdi -i turtle -o ntriples "$1" file:///bundle/ | sort; }
  missing=$(comm -13 <(triples "$bundle/manifest.ttl") <(triples "$other/manifest.ttl"))
  [ -z "$missing" ] || { echo "FAIL $other/manifest.ttl says what $bundle's does not:"; echo "$missing"; failed=1; }
  added=$(comm -23 <(triples "$bundle/manifest.ttl") <(triples "$other/manifest.ttl"))
  ui='<http://lv2plug.in/ns/extensions/ui#ui>'
  others=$(grep -vE "^<urn:orvo:lv2:(mono|stereo)#ui> |^<urn:orvo:lv2:(mono|stereo)> ($ui <urn:orvo:lv2:(mono|stereo)#ui>|<http://www.w3.org/2000/01/rdf-schema#seeAlso> <file:///bundle/ui.ttl>) \.$" \
           <<<"$added" || true)
  [ -z "$others" ] || { echo "FAIL $bundle/manifest.ttl adds more than the face:"; echo "$others"; failed=1; }
  [ "$(grep -c "$ui" <<<"$added")" -eq 2 ] || { echo "FAIL not one UI for each plug-in:"; echo "$added"; failed=1; }
  echo "ok   $other describes the same plug-ins, without the face"
fi
exit $failed
