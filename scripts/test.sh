#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test: the layout of the sources, clang-tidy, the
# fuzzers, the tests that use two threads under ThreadSanitizer, then the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
# The presets of CMakePresets.json: "linux-test" (Debug, AddressSanitizer and UBSan, warnings
# as errors, build-test) and "linux-tsan" (Debug, ThreadSanitizer, warnings as errors, build-tsan).
cmake --preset linux-test
cmake --build --preset linux-test
bash scripts/formato.sh
bash scripts/tidy.sh build-test
# No include circle between the program's units.
python3 scripts/cicli-include.py
# The fuzzers first, for a bounded time each, so that CTest's summary closes the run.
bash scripts/fuzz.sh "${SECONDI_FUZZ:-30}"
export QT_QPA_PLATFORM=offscreen
cmake --preset linux-tsan
cmake --build --preset linux-tsan
(cd build-tsan && ctest --output-on-failure --timeout 600)
cd build-test
ctest --output-on-failure --timeout 600
