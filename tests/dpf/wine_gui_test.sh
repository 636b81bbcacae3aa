#!/usr/bin/env bash
# wine_gui_test.sh WINE PROGRAM [ARGS...]: a Windows UI test under wine, on
# the X server of $DISPLAY, in a wine prefix ($WINEPREFIX) of its own. The
# first wine process of a prefix's session starts its desktop, and the
# desktop keeps that process's display for every later window: in a prefix
# shared with tests that run without one, the UI could have no display at
# all. So the prefix is the UI tests' alone, and booted here, on this
# display, before the program runs.
set -euo pipefail
wine=$1
shift
"$wine" wineboot -i
"$wine" "$@"
