#!/bin/bash
# Debian's lv2ls and lv2info list both plug-ins, and every control port with
# the index, symbol, range and default that the table gives (as printed by
# the bundle's own generator from the table).
#   lv2info_test.sh TURTLE_GENERATOR LV2_DIR
set -euo pipefail
read -ra generator <<< "$1"  # a command split at spaces: an emulator and the program
export LV2_PATH=$2:/usr/lib/lv2

expected=$("${generator[@]}" --list)
failed=0
for uri in $(echo "$expected" | awk '{print $1}' | sort -u); do
  grep -qxF "$uri" <<<"$(lv2ls)" || { echo "FAIL lv2ls does not list $uri"; failed=1; continue; }
  # "Port N:" starts a port; its Symbol, Minimum, Maximum and Default follow.
  listed=$(lv2info "$uri" | awk -v uri="$uri" '
    /^\tPort [0-9]+:/ { if (sym != "") print uri, port, sym, min, max, def
                        port = $2; sub(":", "", port); sym = min = max = def = "" }
    /^\t\tSymbol:/  { sym = $2 }
    /^\t\tMinimum:/ { min = $2 }
    /^\t\tMaximum:/ { max = $2 }
    /^\t\tDefault:/ { def = $2 }
    END { if (sym != "") print uri, port, sym, min, max, def }')
  while read -r u index symbol min max def; do
    [ "$u" = "$uri" ] || continue
    line=$(echo "$listed" | awk -v i="$index" '$2 == i')
    if [ -z "$line" ]; then
      echo "FAIL $uri: lv2info lists no port $index ($symbol)"; failed=1; continue
    fi
    # lv2info prints six decimals.
    if ! echo "$line" | awk -v s="$symbol" -v lo="$min" -v hi="$max" -v d="$def" '
        function near(a, b) { return (a - b < 5e-6) && (b - a < 5e-6) }
        { exit !($3 == s && near($4, lo) && near($5, hi) && near($6, d)) }'; then
      echo "FAIL $uri port $index: lv2info says '$line', the table '$symbol $min $max $def'"
      failed=1
    fi
  done <<< "$expected"
  echo "ok   $uri: $(echo "$listed" | grep -c .) ports listed"
done
exit $failed
