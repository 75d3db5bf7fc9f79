#!/usr/bin/env bash
# Builds the project (installing what is missing) and shows what it does so far: the
# configuration model of a bundled printer description, built once and then reused from its
# .PBJ cache file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/data/config/full.ppd "$work/printer.ppd"
build/client/bidi ppd check "$work/printer.ppd"
build/client/bidi ppd check "$work/printer.ppd"
build/client/bidi ppd show "$work/printer.ppd"
build/client/bidi pbj show "$work/printer.PBJ" | head -20
