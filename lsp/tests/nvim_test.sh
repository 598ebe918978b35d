#!/usr/bin/env bash
# Neovim, headless, as zorvel-lsp's client (nvim_test.lua), with its state,
# its log and the source in a scratch directory.
# Usage: nvim_test.sh NVIM ZORVEL_LSP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
nvim=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
# No installed plugin of the machine's (an installed zorvel.lua among them)
# is loaded beside the one under test.
export XDG_DATA_DIRS=$work/data-dirs
export ZORVEL_LSP=$2 ZORVEL_SNIPPET=$here/../../editors/nvim/zorvel.lua
export ZORVEL_SOURCE=$work/mistakes.zv ZORVEL_RESULT=$work/result.txt
printf 'main("T")\nclrsrc()\ngotoxy(3 4)\nnputs("Hi")\n\n// a note\n' >"$ZORVEL_SOURCE"
mknod "$work/null" c 1 3 2>/dev/null || : >"$work/null"
# Files the size of a log at most, and no run longer than a minute.
ulimit -f 65536
(cd "$work" && timeout 60 "$nvim" --headless --clean -n -i NONE \
  -c "luafile $here/nvim_test.lua" <"$work/null" >"$work/nvim.log" 2>&1) || true
if [ "$(cat "$ZORVEL_RESULT" 2>/dev/null)" != ok ]; then
  echo "nvim_test.lua failed:"
  cat "$ZORVEL_RESULT" "$work/nvim.log" 2>/dev/null
  exit 1
fi
echo "Neovim: diagnostics, hover and completion from zorvel-lsp"
