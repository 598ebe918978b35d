#!/usr/bin/env bash
# Builds the VS Code extension as a .vsix: installs the npm packages pinned in
# package-lock.json (no install scripts run, so nothing but the registry is
# reached) and packages the extension with vsce.
# Usage: build.sh [OUTPUT_DIRECTORY]   (build/vscode at the top by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../build/vscode}
cd "$here"
npm ci --ignore-scripts --no-audit --no-fund
version=$(node -p 'require("./package.json").version')
mkdir -p "$out"
node_modules/.bin/vsce package --allow-missing-repository --out "$out/zorvel-$version.vsix" </dev/null
