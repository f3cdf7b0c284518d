// tools/dev against stand-ins for the programs it drives (npm, cmake, ninja, ctest, Xvfb), in a
// copy of the project's layout, so what it runs and with which arguments can be read back.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const source = process.env.ZRT_SOURCE_DIR || path.resolve(__dirname, '../..');

const stubs = {
  npm: '#!/bin/sh\necho "npm $*" >> "$STUB_LOG"\nmkdir -p node_modules\n',
  cmake: '#!/bin/sh\nexit 0\n',
  ninja: '#!/bin/sh\nexit 0\n',
  ctest: '#!/bin/sh\necho "ctest DISPLAY=$DISPLAY $*" >> "$STUB_LOG"\n',
  // Writes its display number to the -displayfd descriptor once "ready"; a display listed in
  // STUB_XVFB_TAKEN ends at once, as Xvfb does when another server got there first.
  Xvfb: `#!/bin/bash
echo "Xvfb $*" >> "$STUB_LOG"
display=\${1#:}
for taken in $STUB_XVFB_TAKEN; do [ "$taken" = "$display" ] && exit 1; done
fd=$(echo "$*" | sed -n 's/.*-displayfd \\([0-9]*\\).*/\\1/p')
echo "$display" >&"$fd"
exec sleep 600
`,
};

// A project copy with tools/dev, an empty package list and a lock file, plus a folder of stand-ins.
function project() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zrt-dev-test-'));
  fs.mkdirSync(path.join(root, 'tools'));
  fs.copyFileSync(path.join(source, 'tools/dev'), path.join(root, 'tools/dev'));
  fs.chmodSync(path.join(root, 'tools/dev'), 0o755);
  fs.writeFileSync(path.join(root, 'tools/packages.txt'), '# none\n');
  fs.writeFileSync(path.join(root, 'package-lock.json'), '{"lockfileVersion": 3}\n');
  fs.mkdirSync(path.join(root, 'build-test'));
  const bin = path.join(root, 'stub-bin');
  fs.mkdirSync(bin);
  for (const [name, text] of Object.entries(stubs)) fs.writeFileSync(path.join(bin, name), text, { mode: 0o755 });
  const log = path.join(root, 'calls.log');
  return {
    root,
    run(args, env = {}) {
      const result = spawnSync(path.join(root, 'tools/dev'), args, {
        cwd: root,
        encoding: 'utf8',
        timeout: 60000,
        env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, STUB_LOG: log, ZRT_JOBS: '2', DISPLAY: ':0', ...env },
      });
      assert.equal(result.status, 0, result.stderr);
      return result;
    },
    calls() { return fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []; },
    remove() { fs.rmSync(root, { recursive: true, force: true }); },
  };
}

test('npm ci runs only when the lock file is not the one node_modules came from', () => {
  const p = project();
  try {
    const npmRuns = () => p.calls().filter((c) => c.startsWith('npm ')).length;
    p.run(['test']);
    assert.equal(npmRuns(), 1);
    p.run(['test']);
    assert.equal(npmRuns(), 1, 'same lock file: nothing to install');
    fs.writeFileSync(path.join(p.root, 'package-lock.json'), '{"lockfileVersion": 3, "packages": {}}\n');
    p.run(['test']);
    assert.equal(npmRuns(), 2, 'a changed lock file');
    fs.rmSync(path.join(p.root, 'node_modules'), { recursive: true });
    p.run(['test']);
    assert.equal(npmRuns(), 3, 'modules gone');
  } finally { p.remove(); }
});

test('arguments after "test" go to ctest, after the resource file that caps the engine runs', () => {
  const p = project();
  try {
    p.run(['test', '-R', 'shell', '--repeat', 'until-pass:2']);
    const ctest = p.calls().filter((c) => c.startsWith('ctest '));
    assert.equal(ctest.length, 1);
    assert.match(ctest[0], / --resource-spec-file test-resources\.json -R shell --repeat until-pass:2$/);
  } finally { p.remove(); }
});

test('without a display it starts Xvfb on one that no server holds', () => {
  const p = project();
  const first = 7000 + Math.floor(Math.random() * 900);
  const lock = `/tmp/.X${first}-lock`;
  fs.writeFileSync(lock, `${process.pid}\n`);
  try {
    // The first display is locked; the second is lost to another server in the meantime.
    p.run(['test'], { DISPLAY: '', ZRT_DEV_DISPLAYS: `${first} ${first + 1} ${first + 2}`, STUB_XVFB_TAKEN: `${first + 1}` });
    const xvfb = p.calls().filter((c) => c.startsWith('Xvfb '));
    assert.deepEqual(xvfb.map((c) => c.split(' ')[1]), [`:${first + 1}`, `:${first + 2}`]);
    assert.ok(p.calls().some((c) => c.startsWith(`ctest DISPLAY=:${first + 2} `)), p.calls().join('\n'));
  } finally {
    fs.rmSync(lock, { force: true });
    p.remove();
  }
});

test('every test that drives the program in the web engine takes one of the capped engine slots', () => {
  const build = process.env.ZRT_TEST_BINARY_DIR || path.join(source, 'build-test');
  const listed = spawnSync('ctest', ['--show-only=json-v1'], { cwd: build, encoding: 'utf8' });
  assert.equal(listed.status, 0, listed.stderr);
  const drivers = [];
  for (const t of JSON.parse(listed.stdout).tests) {
    const file = (t.command || []).find((arg) => arg.endsWith('.js'));
    if (!file || !/require\([^)]*webdriver['"]\)/.test(fs.readFileSync(path.resolve(source, file), 'utf8'))) continue;
    drivers.push(t.name);
    const groups = (t.properties || []).find((p) => p.name === 'RESOURCE_GROUPS');
    assert.deepEqual(groups && groups.value, [{ requirements: [{ '.type': 'engine', slots: 1 }]}], t.name);
  }
  assert.ok(drivers.length >= 1, 'the end-to-end tests are found');
  const spec = JSON.parse(fs.readFileSync(path.join(build, 'test-resources.json'), 'utf8'));
  assert.ok(spec.local[0].engine[0].slots >= 1);
});
