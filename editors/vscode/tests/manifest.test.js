'use strict';
// package.json: the problem matchers on zorvel-check's lines, and the names
// the commands, the settings and the kinds of warning must keep.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('child_process');
const manifest = require('../package.json');
const zorvel = require('../client');

const matchers = Object.fromEntries(manifest.contributes.problemMatchers.map((m) => [m.name, m]));

// The fields a matcher takes from a line, as VS Code reads them, or null.
function apply(matcher, line) {
  const found = new RegExp(matcher.pattern.regexp).exec(line);
  if (found === null) return null;
  const fields = {};
  for (const field of ['file', 'line', 'column', 'severity', 'message', 'code']) {
    const group = matcher.pattern[field];
    if (group !== undefined && found[group] !== undefined) fields[field] = found[group];
  }
  if (fields.severity === undefined && matcher.severity !== undefined) fields.severity = matcher.severity;
  return fields;
}

test('the problem matchers on zorvel-check lines, each line taken by one matcher', () => {
  const cases = [
    ['a.zv:3:9: error: Paramater Expected', 'zorvel-check',
      { file: 'a.zv', line: '3', column: '9', severity: 'error', message: 'Paramater Expected' }],
    ["dir/b c.zv:12:1: warning: 'nptus' starts no statement and is skipped; did you mean 'nputs'? [-Wunknown-word]",
      'zorvel-check', { file: 'dir/b c.zv', line: '12', column: '1', severity: 'warning',
        message: "'nptus' starts no statement and is skipped; did you mean 'nputs'?", code: 'unknown-word' }],
    ['a.zv:2:5: error: the text scrolls the screen [-Werror=scroll]', 'zorvel-check',
      { file: 'a.zv', line: '2', column: '5', severity: 'error', message: 'the text scrolls the screen', code: 'scroll' }],
    ['C:\\src\\a.zv:4:2: warning: tab [-Wtab]', 'zorvel-check',
      { file: 'C:\\src\\a.zv', line: '4', column: '2', severity: 'warning', message: 'tab', code: 'tab' }],
    ['a.zv:1:7: error: text [with brackets] inside', 'zorvel-check',
      { file: 'a.zv', line: '1', column: '7', severity: 'error', message: 'text [with brackets] inside' }],
    ['a.zv:3:12: note: expected a comma between the column and the row', 'zorvel-check-note',
      { file: 'a.zv', line: '3', column: '12', severity: 'info', message: 'expected a comma between the column and the row' }],
    ['big.zv: error: source larger than zorvel-check\'s limit of 64 MiB (67108864 bytes)', 'zorvel-check-file',
      { file: 'big.zv', severity: 'error', message: 'source larger than zorvel-check\'s limit of 64 MiB (67108864 bytes)' }],
    ['v2:1.zv: error: Could not allocate memory', 'zorvel-check-file',
      { file: 'v2:1.zv', severity: 'error', message: 'Could not allocate memory' }],
    ['    gotoxy(3 4)', null, null],
    ['             ^', null, null],
    ['zorvel-check: unrecognized option \'--x\'', null, null],
    ['a.zv:3:4: fatal: no such kind', null, null],
  ];
  for (const [line, owner, want] of cases) {
    for (const [name, matcher] of Object.entries(matchers)) {
      assert.deepEqual(apply(matcher, line), name === owner ? want : null, `${name} on ${line}`);
    }
  }
});

test('each matcher is of zorvel-check and finds the file from the workspace', () => {
  assert.deepEqual(Object.keys(matchers).sort(), ['zorvel-check', 'zorvel-check-file', 'zorvel-check-note']);
  for (const matcher of Object.values(matchers)) {
    assert.equal(matcher.owner, 'zorvel-check');
    assert.deepEqual(matcher.fileLocation, ['autoDetect', '${workspaceFolder}']);
  }
  assert.equal(matchers['zorvel-check-file'].pattern.kind, 'file');
});

test('the language, the commands and the settings keep their names', () => {
  const { languages, grammars, commands, configuration } = manifest.contributes;
  assert.deepEqual(languages.map((l) => [l.id, l.extensions]), [['zorvel', ['.zv']]]);
  assert.deepEqual(grammars.map((g) => [g.language, g.scopeName]), [['zorvel', 'source.zorvel']]);
  assert.deepEqual(commands.map((c) => [c.command, `${c.category}: ${c.title}`]), [
    ['zorvel.showScreen', 'Zorvel: Show calculator screen'],
    ['zorvel.makeCalculatorFile', 'Zorvel: Make calculator file'],
  ]);
  const properties = configuration.properties;
  assert.deepEqual(Object.keys(properties).sort(),
    ['zorvel.disabledWarnings', 'zorvel.preview.scale', 'zorvel.server.path', 'zorvel.werror']);
  assert.equal(properties['zorvel.server.path'].default, zorvel.defaultServer);
  assert.equal(properties['zorvel.werror'].default, false);
  assert.equal(properties['zorvel.preview.scale'].default, zorvel.previewScale(undefined));
  assert.deepEqual(properties['zorvel.disabledWarnings'].items.enum, zorvel.warningKinds);
  assert.equal(manifest.main, './extension.js');
});

// With ZORVEL_CHECK naming a zorvel-check, its --help must list the same kinds.
test('the kinds of warning are zorvel-check\'s', { skip: !process.env.ZORVEL_CHECK }, () => {
  const help = execFileSync(process.env.ZORVEL_CHECK, ['--help'], { encoding: 'utf8', timeout: 10000 });
  const listed = /The kinds of warning: ([^.]*)\./.exec(help);
  assert.ok(listed, help);
  assert.deepEqual(listed[1].split(/,\s*/), zorvel.warningKinds);
});
