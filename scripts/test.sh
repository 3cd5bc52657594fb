#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test: clang-tidy, the fuzzers, the tests that use
# two threads under ThreadSanitizer, then the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTRAVASATORE_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-test
bash scripts/tidy.sh build-test
# The fuzzers first, for a bounded time each, so that CTest's summary closes the run.
bash scripts/fuzz.sh "${SECONDI_FUZZ:-30}"
export QT_QPA_PLATFORM=offscreen
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRAVASATORE_TSAN=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-tsan
(cd build-tsan && ctest --output-on-failure --timeout 600)
cd build-test
ctest --output-on-failure --timeout 600
