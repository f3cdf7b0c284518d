// Bundles the Lumora sub-application into the folder that the packer embeds under /lumora/:
//   node cmake/lumora_bundle.mjs <ui/lumora> <output folder>
// assets/main-<hash>.js (the page's one script, an ES module), the two loader chunks it imports on
// demand (FBX, OBJ), assets/lumora-<hash>.css, and index.html naming them. Every script ends in ".js" so that the policy's hash sources cover it; none uses
// eval or starts a worker from a blob.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import * as esbuild from 'esbuild';

const [src, out] = process.argv.slice(2);
if (!src || !out) {
  console.error('usage: node lumora_bundle.mjs <ui/lumora> <output folder>');
  process.exit(2);
}
const assets = join(out, 'assets');
rmSync(out, { recursive: true, force: true });
mkdirSync(assets, { recursive: true });

// The loaders of imported models, each one script of its own fetched on demand. They use the main
// script's copy of three, through names the main script publishes, so that nothing is loaded twice
// and no chunk is shared.
const LOADERS = [
  ['FBXLoader', 'three/examples/jsm/loaders/FBXLoader.js'],
  ['OBJLoader', 'three/examples/jsm/loaders/OBJLoader.js'],
];
const SHARED = '__lumoraThree';
const shared_names = new Set();
const loader_files = new Map();
const short_hash = (text) => createHash('sha256').update(text).digest('base64url').replace(/[-_]/g, '').slice(0, 8).toUpperCase();

for (const [name, module] of LOADERS) {
  const built = await esbuild.build({
    entryPoints: [module], bundle: true, format: 'esm', target: ['es2022'], minify: true, legalComments: 'none',
    external: ['three'], write: false, logLevel: 'warning',
  });
  let text = built.outputFiles[0].text;
  const imports = [...text.matchAll(/import\{([^}]*)\}from"three";?/g)];
  if (imports.length === 0 || /from"three"|import\(?"three"/.test(text.replace(/import\{[^}]*\}from"three";?/g, '')))
    throw new Error(`${name}: unexpected use of three`);
  for (const statement of imports) {
    const fields = statement[1].split(',').map((item) => {
      const [imported, local] = item.trim().split(/\s+as\s+/);
      shared_names.add(imported);
      return local ? `${imported}:${local}` : imported;
    });
    text = text.replace(statement[0], `const{${fields.join(',')}}=globalThis.${SHARED};`);
  }
  const file = `${name}-${short_hash(text)}.js`;
  writeFileSync(join(assets, file), text);
  loader_files.set(module, file);
}

const result = await esbuild.build({
  entryPoints: { main: join(src, 'src', 'main.js') },
  bundle: true,
  format: 'esm',
  target: ['es2022'],
  outdir: assets,
  entryNames: '[name]-[hash]',
  minify: true,
  legalComments: 'none',
  metafile: true,
  logLevel: 'warning',
  plugins: [{
    name: 'lumora-loaders',
    setup(build) {
      // The loaders stay outside the main script: `import()` of their hashed file next to it.
      build.onResolve({ filter: /loaders\/(FBX|OBJ)Loader\.js$/ }, (args) => {
        const file = loader_files.get(args.path);
        return file ? { path: `./${file}`, external: true } : undefined;
      });
      build.onResolve({ filter: /^lumora:three-shared$/ }, () => ({ path: 'three-shared', namespace: 'lumora' }));
      build.onLoad({ filter: /.*/, namespace: 'lumora' }, () => ({
        contents: `import { ${[...shared_names].join(', ')} } from 'three';\n` +
          `globalThis.${SHARED} = Object.freeze({ ${[...shared_names].join(', ')} });\n`,
        resolveDir: process.cwd(),
      }));
    },
  }],
});

let main = null;
for (const [file, info] of Object.entries(result.metafile.outputs)) {
  if (!file.endsWith('.js')) throw new Error(`a script without the .js ending: ${file}`);
  if (info.entryPoint && resolve(info.entryPoint) === resolve(src, 'src', 'main.js')) main = relative(out, file);
}
if (!main) throw new Error('the main script is missing from the bundle');
for (const file of readdirSync(assets)) {
  const text = readFileSync(join(assets, file), 'utf8');
  if (/\beval\s*\(|new\s+Function\s*\(|new\s+Worker\s*\(\s*URL\.createObjectURL/.test(text))
    throw new Error(`${file} evaluates text or starts a blob worker`);
}

const css = readFileSync(join(src, 'lumora.css'));
const cssName = `assets/lumora-${createHash('sha256').update(css).digest('hex').slice(0, 8).toUpperCase()}.css`;
writeFileSync(join(out, cssName), css);

// The bust is our own model, generated here: no binary model is kept in the sources.
const { bust_glb } = await import(pathToFileURL(resolve(src, 'tools', 'bust_model.mjs')).href);
mkdirSync(join(out, 'models'), { recursive: true });
writeFileSync(join(out, 'models', 'bust.glb'), bust_glb());

const page = readFileSync(join(src, 'index.html'), 'utf8');
if (!page.includes('assets/main.js') || !page.includes('assets/lumora.css'))
  throw new Error('index.html must name assets/main.js and assets/lumora.css');
writeFileSync(join(out, 'index.html'), page.replace('assets/main.js', main).replace('assets/lumora.css', cssName));
