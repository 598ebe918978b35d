'use strict';
// What the extension decides without VS Code: the server's command line, the
// settings it sends to the server, the requests of the two commands and the
// calculator screen's page. extension.js wires these to VS Code; the tests
// run them on their own.
const fs = require('fs');
const os = require('os');
const path = require('path');

const defaultServer = 'zorvel-lsp';

// The kinds of warning that zorvel-check's -Wno-KIND takes.
const warningKinds = [
  'unknown-word', 'missing-main', 'before-main', 'extra-main', 'off-screen', 'scroll',
  'wrap', 'inverse-at-exit', 'unclosed-string', 'non-ascii', 'long-line', 'tab', 'comment',
  'backslash', 'nul',
];

// The program the setting names: a blank setting means the default, and a
// leading ~/ is the home directory, since no shell expands it.
function serverCommand(setting, home = os.homedir()) {
  const text = typeof setting === 'string' ? setting.trim() : '';
  if (text === '') return defaultServer;
  if (text === '~') return home;
  if (text.startsWith('~/')) return path.join(home, text.slice(2));
  return text;
}

function isExecutableFile(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// Where the command would be started from, or null: a name without a
// directory is looked up on PATH as a spawn would, so that a missing server
// is reported by name rather than as a failed start.
function findServer(command, pathVariable = process.env.PATH || '') {
  if (command.includes('/') || command.includes(path.sep)) {
    return isExecutableFile(command) ? command : null;
  }
  for (const dir of pathVariable.split(path.delimiter)) {
    if (dir === '') continue;
    const candidate = path.join(dir, command);
    if (isExecutableFile(candidate)) return candidate;
  }
  return null;
}

// The settings object the server reads (as initializationOptions, and under
// "zorvel" on a change). get(key) reads one of the extension's settings; a
// value of the wrong type, from a hand-edited settings.json, falls back to
// the default, and the kinds keep their first spelling once each.
function serverSettings(get) {
  const listed = get('disabledWarnings');
  const disabledWarnings = [];
  if (Array.isArray(listed)) {
    for (const kind of listed) {
      if (typeof kind === 'string' && kind !== '' && !disabledWarnings.includes(kind)) {
        disabledWarnings.push(kind);
      }
    }
  }
  return { disabledWarnings, werror: get('werror') === true };
}

// The preview's scale: a whole number from 1 to 8, 3 otherwise.
function previewScale(value) {
  return Number.isInteger(value) && value >= 1 && value <= 8 ? value : 3;
}

// workspace/executeCommand parameters of the two server commands.
function previewRequest(uri, scale) {
  return { command: 'zorvel.preview', arguments: [{ uri, png: true, scale: previewScale(scale) }] };
}

function packRequest(uri) {
  return { command: 'zorvel.pack', arguments: [{ uri }] };
}

// The .85s path from zorvel.pack's result, or null when the result has none.
function packedPath(result) {
  return result && typeof result.path === 'string' && result.path !== '' ? result.path : null;
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({
    '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;',
  })[c]);
}

const base64Pattern = /^[A-Za-z0-9+/]*={0,2}$/;

// The screen's page: the PNG, the screen's rows as text (for a reader, and
// when no picture came), the run's summary, or the error that stopped it.
// The page runs no script and loads nothing but the picture it holds.
function screenHtml({ title, result, error }) {
  const head = '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; ' +
    'img-src data:; style-src \'unsafe-inline\';">' +
    '<style>body{font-family:var(--vscode-font-family)}' +
    'img{image-rendering:pixelated}pre{font-family:var(--vscode-editor-font-family)}' +
    '.error{color:var(--vscode-errorForeground)}</style>' +
    `<title>${escapeHtml(title)}</title></head><body>`;
  const parts = [`<h3>${escapeHtml(title)}</h3>`];
  if (error !== undefined) {
    parts.push(`<p class="error">${escapeHtml(error)}</p>`);
  } else {
    const rows = result && Array.isArray(result.rows) ? result.rows.map(String) : [];
    const png = result && typeof result.png === 'string' && base64Pattern.test(result.png) ?
      result.png : '';
    const text = escapeHtml(rows.join('\n'));
    if (png !== '') {
      parts.push(`<img src="data:image/png;base64,${png}" alt="${text}">`);
    } else {
      parts.push(`<pre>${text}</pre>`);
    }
    if (result && typeof result.summary === 'string') {
      parts.push(`<p>${escapeHtml(result.summary)}</p>`);
    }
  }
  return `${head}${parts.join('')}</body></html>`;
}

module.exports = {
  defaultServer, warningKinds, serverCommand, findServer, serverSettings, previewScale,
  previewRequest, packRequest, packedPath, escapeHtml, screenHtml,
};
