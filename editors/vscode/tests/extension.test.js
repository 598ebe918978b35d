'use strict';
// extension.js wired to a stand-in of VS Code and of the language client:
// what it starts, what it sends the server, what the commands show.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

const executeCommand = { method: 'workspace/executeCommand' };
const didChangeConfiguration = { method: 'workspace/didChangeConfiguration' };

// The stand-ins record what the extension does; each test starts afresh.
let world;
function freshWorld(settings) {
  world = {
    settings, clients: [], commands: {}, errors: [], infos: [], panels: [], handlers: {},
    activeTextEditor: undefined, answers: {},
  };
}

class FakeClient {
  constructor(id, name, serverOptions, clientOptions) {
    Object.assign(this, { id, serverOptions, clientOptions, running: false, stopped: false });
    this.requests = [];
    this.notifications = [];
    world.clients.push(this);
  }
  async start() { this.running = true; }
  async stop() { this.running = false; this.stopped = true; }
  isRunning() { return this.running; }
  async sendRequest(type, params) {
    this.requests.push([type, params]);
    const answer = world.answers[params.command];
    if (answer instanceof Error) throw answer;
    return answer;
  }
  sendNotification(type, params) { this.notifications.push([type, params]); }
}

const fakeVscode = {
  ViewColumn: { Beside: -2 },
  workspace: {
    getConfiguration: (section) => {
      assert.equal(section, 'zorvel');
      return { get: (key) => world.settings[key] };
    },
    asRelativePath: (uri) => path.basename(uri.path),
    onDidSaveTextDocument: (f) => { world.handlers.save = f; return { dispose() {} }; },
    onDidChangeConfiguration: (f) => { world.handlers.configuration = f; return { dispose() {} }; },
  },
  window: {
    get activeTextEditor() { return world.activeTextEditor; },
    showErrorMessage: async (text) => { world.errors.push(text); return undefined; },
    showInformationMessage: async (text) => { world.infos.push(text); return undefined; },
    createWebviewPanel: (type, title, column, options) => {
      const panel = { type, title, options, webview: { html: '' }, reveal() {}, onDidDispose(f) { panel.dispose = f; } };
      world.panels.push(panel);
      return panel;
    },
  },
  commands: {
    registerCommand: (name, f) => { world.commands[name] = f; return { dispose() {} }; },
    executeCommand: async () => undefined,
  },
};
const fakeClientModule = {
  LanguageClient: FakeClient,
  ExecuteCommandRequest: { type: executeCommand },
  DidChangeConfigurationNotification: { type: didChangeConfiguration },
};

const load = Module._load;
Module._load = function (request, ...rest) {
  if (request === 'vscode') return fakeVscode;
  if (request === 'vscode-languageclient/node') return fakeClientModule;
  return load.call(this, request, ...rest);
};
const extension = require('../extension');

function document(file, languageId = 'zorvel') {
  const uri = { path: file, toString: () => `file://${file}` };
  return { uri, languageId };
}

function configurationEvent(...keys) {
  return { affectsConfiguration: (key) => keys.some((k) => k === key || k.startsWith(`${key}.`)) };
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvel-vscode-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
const servers = ['one', 'two'].map((name) => {
  const file = path.join(scratch, name, 'zorvel-lsp');
  fs.mkdirSync(path.dirname(file));
  fs.writeFileSync(file, '#!/bin/sh\n');
  fs.chmodSync(file, 0o755);
  return file;
});

async function activated(settings) {
  freshWorld({ 'server.path': servers[0], ...settings });
  await extension.activate({ subscriptions: [] });
  return world.clients[0];
}

test('the server starts from zorvel.server.path with the settings as initializationOptions', async () => {
  const client = await activated({ disabledWarnings: ['scroll', 'scroll', 'tab'], werror: true });
  assert.equal(world.clients.length, 1);
  assert.deepEqual(client.serverOptions.run, { command: servers[0], args: [] });
  assert.deepEqual(client.clientOptions.documentSelector, [{ language: 'zorvel' }]);
  assert.deepEqual(client.clientOptions.initializationOptions, { disabledWarnings: ['scroll', 'tab'], werror: true });
  assert.ok(client.running);
  assert.deepEqual(Object.keys(world.commands).sort(), ['zorvel.makeCalculatorFile', 'zorvel.showScreen']);
  await extension.deactivate();
  assert.ok(client.stopped);
});

test('a server that is not there is named, and nothing starts', async () => {
  freshWorld({ 'server.path': path.join(scratch, 'none', 'zorvel-lsp') });
  await extension.activate({ subscriptions: [] });
  assert.equal(world.clients.length, 0);
  assert.equal(world.errors.length, 1);
  assert.match(world.errors[0], /none\/zorvel-lsp' was not found/);
  world.activeTextEditor = { document: document('/w/hello.zv') };
  await world.commands['zorvel.showScreen']();
  assert.match(world.errors[1], /not running/);
  assert.equal(world.panels.length, 0);
});

test('a change of the warning settings is sent under "zorvel"; of the path, restarts', async () => {
  const first = await activated({});
  const cases = [
    [{ werror: true }, ['zorvel.werror'], { disabledWarnings: [], werror: true }],
    [{ disabledWarnings: ['comment'] }, ['zorvel.disabledWarnings'], { disabledWarnings: ['comment'], werror: true }],
  ];
  for (const [change, keys, sent] of cases) {
    Object.assign(world.settings, change);
    await world.handlers.configuration(configurationEvent(...keys));
    assert.deepEqual(first.notifications.at(-1), [didChangeConfiguration, { settings: { zorvel: sent } }]);
  }
  await world.handlers.configuration(configurationEvent('editor.fontSize'));
  assert.equal(first.notifications.length, cases.length);
  world.settings['server.path'] = servers[1];
  await world.handlers.configuration(configurationEvent('zorvel.server.path'));
  assert.ok(first.stopped);
  assert.equal(world.clients.length, 2);
  assert.equal(world.clients[1].serverOptions.run.command, servers[1]);
  assert.deepEqual(world.clients[1].clientOptions.initializationOptions, { disabledWarnings: ['comment'], werror: true });
  await extension.deactivate();
});

test('the screen: the PNG of the active file, again on its save, the error otherwise', async () => {
  const client = await activated({ 'preview.scale': 2 });
  const hello = document('/w/hello.zv');
  world.activeTextEditor = { document: hello };
  world.answers['zorvel.preview'] = { rows: Array(8).fill('x'.repeat(21)), png: 'iVBORw0K', summary: 'ok' };
  await world.commands['zorvel.showScreen']();
  assert.deepEqual(client.requests, [[executeCommand,
    { command: 'zorvel.preview', arguments: [{ uri: 'file:///w/hello.zv', png: true, scale: 2 }] }]]);
  const panel = world.panels[0];
  assert.equal(panel.options.enableScripts, false);
  assert.match(panel.webview.html, /<img src="data:image\/png;base64,iVBORw0K"/);
  assert.match(panel.webview.html, /Screen of hello\.zv/);

  await world.handlers.save(document('/w/other.zv'));
  assert.equal(client.requests.length, 1);
  world.answers['zorvel.preview'] = new Error('hello.zv:2:1: error: Unknow Symbol');
  await world.handlers.save(hello);
  assert.equal(client.requests.length, 2);
  assert.match(panel.webview.html, /class="error">hello\.zv:2:1: error: Unknow Symbol</);
  assert.doesNotMatch(panel.webview.html, /<img/);

  await world.commands['zorvel.showScreen']();
  assert.equal(world.panels.length, 1, 'the open page is used again');
  panel.dispose();
  await world.handlers.save(hello);
  assert.equal(client.requests.length, 3, 'no refresh once the page is closed');
  await extension.deactivate();
});

test('the calculator file: the path written, or why not', async () => {
  const cases = [
    [{ path: '/w/hello.85s' }, 'infos', 'Zorvel: wrote /w/hello.85s'],
    [new Error('the program has errors'), 'errors', 'Zorvel: no calculator file: the program has errors'],
    [{}, 'infos', 'Zorvel: the server wrote no calculator file.'],
  ];
  for (const [answer, list, text] of cases) {
    const client = await activated({});
    world.activeTextEditor = { document: document('/w/hello.zv') };
    world.answers['zorvel.pack'] = answer;
    await world.commands['zorvel.makeCalculatorFile']();
    assert.deepEqual(client.requests, [[executeCommand,
      { command: 'zorvel.pack', arguments: [{ uri: 'file:///w/hello.zv' }] }]]);
    assert.deepEqual(world[list], [text]);
    await extension.deactivate();
  }
});

test('the commands want a ZorvelLang file in the active editor', async () => {
  for (const editor of [undefined, { document: document('/w/notes.txt', 'plaintext') }]) {
    const client = await activated({});
    world.activeTextEditor = editor;
    await world.commands['zorvel.showScreen']();
    await world.commands['zorvel.makeCalculatorFile']();
    assert.equal(client.requests.length, 0);
    assert.equal(world.panels.length, 0);
    assert.equal(world.errors.length, 2);
    assert.match(world.errors[0], /open a ZorvelLang file/);
    await extension.deactivate();
  }
});
