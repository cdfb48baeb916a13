#!/usr/bin/env bash
# The simulator page of a large program in a real browser (Debian's chromium through
# playwright-core): load to the first plot, playing through, frame times while playing, panning
# and zooming, DOM nodes and renderer memory. A benchmark, not a test: run by hand
# (`bash bench/simulator_browser.sh [path/to/kernwerk]`; SIM_BYTES sets the program size, default
# just under 1,000,000; RUNS the number of page loads, default 3). Ends with the renderer's peak
# memory while loading and the DOM nodes, each beside its goal. Runs against a fresh kernwerk in a
# network namespace of its own, as the browser tests do.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export KERNWERK=$(readlink -f "${1:-${KERNWERK:-$here/../build/kernwerk}}")
export ARTIFACTS=${ARTIFACTS:-$(mktemp -d)}
export BROWSER_TIMEOUT=${BROWSER_TIMEOUT:-3600}
exec bash "$here/../tests/browser/run.sh" "$here/simulator_browser.mjs"
