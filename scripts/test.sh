#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#
#   scripts/test.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
scripts/setup.sh "$@"
# The package test (label "package") installs into the system: CI runs it on its own.
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" -LE package
