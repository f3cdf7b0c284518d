// The fake hosted backend (tests/support/fake_backend) as a process for end-to-end runs.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

// One user with a pass, a review by someone else and a coming-soon product of the creative bundle:
// the backend the screen tests log in to.
const EMAIL = 'ana@example.com';
const PASSWORD = 'segredo1';
const ANON_KEY = 'fake-anon-key';
const SCRIPT = {
  users: [{ email: EMAIL, password: PASSWORD, id: 'user-ana' }],
  me: {
    products: [
      { id: 'pass', name: 'Passe Halvenor', kind: 'pass' },
      { id: 'relayo', name: 'Relayo', kind: 'plugin', latest_version: '1.2.0' },
    ],
  },
  products: [
    { id: 'relayo', name: 'Relayo', tagline: null, coming_soon: false, kind: 'plugin', bundle_id: null },
    { id: 'vhs', name: 'VHS Deck', tagline: 'Fita velha de verdade.', coming_soon: true, kind: 'plugin', bundle_id: 'zyrncreative' },
  ],
  reviews: [
    { product_id: 'relayo', user_id: 'user-bruno', rating: 5, body: 'Salvou meu fechamento.', display_name: 'Bruno', status: 'aprovada' },
  ],
};

function buildDir() {
  return process.env.ZRT_TEST_BINARY_DIR || path.resolve(__dirname, '../../build-test');
}

// Starts the server with `script` (see FakeBackend::apply_script) and points the private tree's data
// folder at it with `anonKey`. Its first stdout line is its port.
async function startFakeBackend(tree, script = SCRIPT, anonKey = ANON_KEY) {
  const scriptFile = path.join(tree.root, 'backend-script.json');
  fs.writeFileSync(scriptFile, JSON.stringify(script));
  const child = spawn(path.join(buildDir(), 'tests', 'fake_backend'), [scriptFile], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    lines.once('line', (line) => resolve(Number(line)));
    child.once('exit', (code) => reject(new Error(`fake_backend ended with ${code}`)));
  });
  const url = `http://127.0.0.1:${port}`;
  fs.writeFileSync(path.join(tree.dirs['zrt-data'], 'backend.json'), JSON.stringify({ url, anon_key: anonKey }));
  return {
    child,
    url,
    // Every request received so far, apart from the control calls.
    requests: async () => (await fetch(`${url}/__control/requests`)).json(),
    stop: () => child.kill(),
  };
}

module.exports = { startFakeBackend, EMAIL, PASSWORD, ANON_KEY, SCRIPT };
