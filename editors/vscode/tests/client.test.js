'use strict';
// The extension's own decisions, without VS Code: the server's command, the
// settings sent to the server, the commands' requests and the screen page.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zorvel = require('../client');

test('serverCommand: the setting, the default, and ~/', () => {
  const cases = [
    [undefined, 'zorvel-lsp'],
    ['', 'zorvel-lsp'],
    ['   ', 'zorvel-lsp'],
    [42, 'zorvel-lsp'],
    ['zorvel-lsp', 'zorvel-lsp'],
    ['  my-lsp  ', 'my-lsp'],
    ['~/bin/zorvel-lsp', path.join('/home/u', 'bin/zorvel-lsp')],
    ['~', '/home/u'],
    ['~user/zorvel-lsp', '~user/zorvel-lsp'],
    ['/opt/z/zorvel-lsp', '/opt/z/zorvel-lsp'],
    ['build/bin/zorvel-lsp', 'build/bin/zorvel-lsp'],
  ];
  for (const [setting, want] of cases) {
    assert.equal(zorvel.serverCommand(setting, '/home/u'), want, `setting ${JSON.stringify(setting)}`);
  }
});

test('findServer: looked up on PATH as a spawn would, or taken as a path', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvel-vscode-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const first = path.join(dir, 'a');
  const second = path.join(dir, 'b');
  fs.mkdirSync(first);
  fs.mkdirSync(second);
  fs.writeFileSync(path.join(first, 'plain'), '');
  fs.chmodSync(path.join(first, 'plain'), 0o644);
  fs.mkdirSync(path.join(first, 'folder'));
  for (const d of [first, second]) {
    fs.writeFileSync(path.join(d, 'zorvel-lsp'), '#!/bin/sh\n');
    fs.chmodSync(path.join(d, 'zorvel-lsp'), 0o755);
  }
  fs.writeFileSync(path.join(second, 'plain'), '#!/bin/sh\n');
  fs.chmodSync(path.join(second, 'plain'), 0o755);
  const searchPath = ['', first, second].join(path.delimiter);
  const cases = [
    ['zorvel-lsp', path.join(first, 'zorvel-lsp')], // the first directory wins
    ['plain', path.join(second, 'plain')], // a file that cannot run is passed over
    ['folder', null], // so is a directory
    ['missing', null],
    [path.join(second, 'zorvel-lsp'), path.join(second, 'zorvel-lsp')],
    [path.join(first, 'plain'), null],
    [path.join(dir, 'nowhere', 'zorvel-lsp'), null],
  ];
  for (const [command, want] of cases) {
    assert.equal(zorvel.findServer(command, searchPath), want, command);
  }
  assert.equal(zorvel.findServer('zorvel-lsp', ''), null);
});

test('serverSettings: what the server reads, whatever settings.json holds', () => {
  const cases = [
    [{}, { disabledWarnings: [], werror: false }],
    [{ disabledWarnings: ['scroll', 'tab'], werror: true },
      { disabledWarnings: ['scroll', 'tab'], werror: true }],
    [{ disabledWarnings: ['tab', 'scroll', 'tab'] }, { disabledWarnings: ['tab', 'scroll'], werror: false }],
    [{ disabledWarnings: 'scroll', werror: 'true' }, { disabledWarnings: [], werror: false }],
    [{ disabledWarnings: ['comment', 3, null, '', { kind: 'tab' }] },
      { disabledWarnings: ['comment'], werror: false }],
    [{ werror: 1 }, { disabledWarnings: [], werror: false }],
  ];
  for (const [stored, want] of cases) {
    assert.deepEqual(zorvel.serverSettings((key) => stored[key]), want, JSON.stringify(stored));
  }
});

test('the requests of the two commands', () => {
  const uri = 'file:///home/u/hello%20world.zv';
  const scales = [[undefined, 3], [1, 1], [8, 8], [5, 5], [0, 3], [9, 3], [2.5, 3], ['4', 3], [-1, 3]];
  for (const [scale, want] of scales) {
    assert.deepEqual(zorvel.previewRequest(uri, scale),
      { command: 'zorvel.preview', arguments: [{ uri, png: true, scale: want }] }, `scale ${scale}`);
  }
  assert.deepEqual(zorvel.packRequest(uri), { command: 'zorvel.pack', arguments: [{ uri }] });
  const results = [
    [{ path: '/home/u/hello world.85s' }, '/home/u/hello world.85s'],
    [{ path: '' }, null], [{ path: 3 }, null], [{}, null], [null, null], [undefined, null],
  ];
  for (const [result, want] of results) assert.equal(zorvel.packedPath(result), want);
});

test('screenHtml: the picture, the rows, the summary, the error', () => {
  const rows = ['HELLO <world> & "you"', ...Array(7).fill(' '.repeat(21))];
  const cases = [
    {
      name: 'a picture with its rows as the text a reader gets',
      page: { title: 'Screen of a.zv', result: { rows, png: 'iVBORw0KGgo=', summary: 'ran 10 ms' } },
      has: ['<img src="data:image/png;base64,iVBORw0KGgo="', 'alt="HELLO &lt;world&gt; &amp; &quot;you&quot;',
        '<p>ran 10 ms</p>', '<h3>Screen of a.zv</h3>'],
      lacks: ['<pre>', 'class="error"', '<world>'],
    },
    {
      name: 'no picture: the rows as text',
      page: { title: 't', result: { rows, summary: 's' } },
      has: ['<pre>HELLO &lt;world&gt; &amp; &quot;you&quot;\n'], lacks: ['<img'],
    },
    {
      name: 'a picture that is not base64 is not put in the page',
      page: { title: 't', result: { rows, png: 'x" onerror="alert(1)' } },
      has: ['<pre>'], lacks: ['<img', 'onerror'],
    },
    {
      name: 'the error of a program that does not run',
      page: { title: 'Screen of <b>.zv', error: "line 3: 'nptus' <unknown>" },
      has: ['<p class="error">line 3: &#39;nptus&#39; &lt;unknown&gt;</p>', '<h3>Screen of &lt;b&gt;.zv</h3>'],
      lacks: ['<img', '<pre>', '<b>'],
    },
  ];
  for (const { name, page, has, lacks } of cases) {
    const html = zorvel.screenHtml(page);
    assert.match(html, /Content-Security-Policy" content="default-src 'none'; img-src data:;/, name);
    assert.doesNotMatch(html, /<script/i, name);
    for (const text of has) assert.ok(html.includes(text), `${name}: has ${text}\n${html}`);
    for (const text of lacks) assert.ok(!html.includes(text), `${name}: lacks ${text}\n${html}`);
  }
});
