#!/usr/bin/env bash
# Installs the real agent CLIs from npm into a test cache under build/, for the detection test that
# runs them (it is skipped when they are missing). Not part of CI: it downloads tens of megabytes.
#   scripts/fetch_test_clis.sh [cache folder]     (default: build/test-clis)
set -euo pipefail
cd "$(dirname "$0")/.."
cache="${1:-build/test-clis}"
mkdir -p "$cache"
npm install --prefix "$cache" --no-audit --no-fund --loglevel=error \
  @anthropic-ai/claude-code @openai/codex @mariozechner/pi-coding-agent
echo "test CLIs in $cache/node_modules/.bin:"
ls "$cache/node_modules/.bin"
