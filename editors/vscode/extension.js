'use strict';
// The Zorvel extension: starts zorvel-lsp for .zv files, passes the warning
// settings on, and adds the calculator screen and the .85s file as commands.
const vscode = require('vscode');
const { LanguageClient, ExecuteCommandRequest, DidChangeConfigurationNotification } =
  require('vscode-languageclient/node');
const zorvel = require('./client');

let client = null;
let screen = null; // { panel, uri }: the open screen page and its document

function config() {
  return vscode.workspace.getConfiguration('zorvel');
}

function settings() {
  const c = config();
  return zorvel.serverSettings((key) => c.get(key));
}

async function startClient(context) {
  const command = zorvel.serverCommand(config().get('server.path'));
  if (zorvel.findServer(command) === null) {
    const choice = await vscode.window.showErrorMessage(
      `Zorvel: the language server '${command}' was not found. Install zorvel-lsp, ` +
      'or set zorvel.server.path to it.', 'Open Settings');
    if (choice) vscode.commands.executeCommand('workbench.action.openSettings', 'zorvel.server.path');
    return;
  }
  const executable = { command, args: [] };
  client = new LanguageClient('zorvel', 'Zorvel', { run: executable, debug: executable }, {
    documentSelector: [{ language: 'zorvel' }],
    initializationOptions: settings(),
  });
  await client.start();
}

async function stopClient() {
  if (client === null) return;
  const stopping = client;
  client = null;
  await stopping.stop();
}

// The .zv document the commands act on: the active editor's.
function activeDocument() {
  const editor = vscode.window.activeTextEditor;
  if (editor && editor.document.languageId === 'zorvel') return editor.document;
  vscode.window.showErrorMessage('Zorvel: open a ZorvelLang file (.zv) first.');
  return null;
}

function serverReady() {
  if (client !== null && client.isRunning()) return true;
  vscode.window.showErrorMessage('Zorvel: the language server is not running.');
  return false;
}

async function refreshScreen() {
  if (screen === null || client === null) return;
  const { panel, uri } = screen;
  const title = `Screen of ${vscode.workspace.asRelativePath(uri)}`;
  try {
    const result = await client.sendRequest(ExecuteCommandRequest.type,
      zorvel.previewRequest(uri.toString(), config().get('preview.scale')));
    panel.webview.html = zorvel.screenHtml({ title, result });
  } catch (e) {
    panel.webview.html = zorvel.screenHtml({ title, error: e.message });
  }
}

async function showScreen() {
  const document = activeDocument();
  if (document === null || !serverReady()) return;
  if (screen === null) {
    const panel = vscode.window.createWebviewPanel('zorvel.screen', 'Calculator screen',
      { viewColumn: vscode.ViewColumn.Beside, preserveFocus: true }, { enableScripts: false });
    screen = { panel, uri: document.uri };
    panel.onDidDispose(() => { screen = null; });
  } else {
    screen.uri = document.uri;
    screen.panel.reveal(vscode.ViewColumn.Beside, true);
  }
  await refreshScreen();
}

async function makeCalculatorFile() {
  const document = activeDocument();
  if (document === null || !serverReady()) return;
  try {
    const result = await client.sendRequest(ExecuteCommandRequest.type,
      zorvel.packRequest(document.uri.toString()));
    const written = zorvel.packedPath(result);
    vscode.window.showInformationMessage(written ?
      `Zorvel: wrote ${written}` : 'Zorvel: the server wrote no calculator file.');
  } catch (e) {
    vscode.window.showErrorMessage(`Zorvel: no calculator file: ${e.message}`);
  }
}

async function configurationChanged(context, event) {
  if (event.affectsConfiguration('zorvel.server.path')) {
    await stopClient();
    await startClient(context);
    return;
  }
  if (client !== null && (event.affectsConfiguration('zorvel.disabledWarnings') ||
                          event.affectsConfiguration('zorvel.werror'))) {
    client.sendNotification(DidChangeConfigurationNotification.type,
      { settings: { zorvel: settings() } });
  }
  if (event.affectsConfiguration('zorvel.preview.scale')) await refreshScreen();
}

async function activate(context) {
  context.subscriptions.push(
    vscode.commands.registerCommand('zorvel.showScreen', showScreen),
    vscode.commands.registerCommand('zorvel.makeCalculatorFile', makeCalculatorFile),
    vscode.workspace.onDidSaveTextDocument((document) => {
      if (screen !== null && document.uri.toString() === screen.uri.toString()) refreshScreen();
    }),
    vscode.workspace.onDidChangeConfiguration((event) => configurationChanged(context, event)));
  await startClient(context);
}

function deactivate() {
  return stopClient();
}

module.exports = { activate, deactivate };
