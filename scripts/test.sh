#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
# The preset "linux-test" (CMakePresets.json): Debug, sanitizers, warnings as errors, build-test.
cmake --preset linux-test
cmake --build --preset linux-test
# The fuzzers first, for a bounded time each, so that CTest's summary closes the run.
bash scripts/fuzz.sh "${SECONDI_FUZZ:-30}"
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure --timeout 600
