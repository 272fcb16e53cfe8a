#!/usr/bin/env bash
# Memory and CPU of the desktop shell under Xvfb, and the time to open the window.
# Usage: shell-cost.sh <path to brimly_ui_harness> [seconds per phase, default 120]
set -euo pipefail
BIN=${1:?path to brimly_ui_harness}
SECS=${2:-120}
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
HOME=$HOME_DIR XDG_DATA_HOME=$HOME_DIR/share XDG_CONFIG_HOME=$HOME_DIR/config \
  xvfb-run -a -s '-screen 0 1280x800x24' "$BIN" --cost "$SECS"
