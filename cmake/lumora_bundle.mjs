// Bundles the Lumora sub-application into the folder that the packer embeds under /lumora/:
//   node cmake/lumora_bundle.mjs <ui/lumora> <output folder>
// assets/main-<hash>.js (the page's one script, an ES module), the loader chunks it imports on
// demand (FBX, OBJ) and the chunk they share with it, assets/lumora-<hash>.css, and index.html
// naming them. Every script ends in ".js" so that the policy's hash sources cover it; none uses
// eval or starts a worker from a blob.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import * as esbuild from 'esbuild';

const [src, out] = process.argv.slice(2);
if (!src || !out) {
  console.error('usage: node lumora_bundle.mjs <ui/lumora> <output folder>');
  process.exit(2);
}
const assets = join(out, 'assets');
rmSync(out, { recursive: true, force: true });
mkdirSync(assets, { recursive: true });

const result = await esbuild.build({
  entryPoints: { main: join(src, 'src', 'main.js') },
  bundle: true,
  splitting: true,
  format: 'esm',
  target: ['es2022'],
  outdir: assets,
  entryNames: '[name]-[hash]',
  chunkNames: '[name]-[hash]',
  minify: true,
  legalComments: 'none',
  metafile: true,
  logLevel: 'warning',
});

let main = null;
for (const [file, info] of Object.entries(result.metafile.outputs)) {
  if (!file.endsWith('.js')) throw new Error(`a script without the .js ending: ${file}`);
  const text = readFileSync(file, 'utf8');
  if (/\beval\s*\(|new\s+Function\s*\(|new\s+Worker\s*\(\s*URL\.createObjectURL/.test(text))
    throw new Error(`${file} evaluates text or starts a blob worker`);
  if (info.entryPoint && resolve(info.entryPoint) === resolve(src, 'src', 'main.js')) main = relative(out, file);
}

if (!main) throw new Error('the main script is missing from the bundle');
const css = readFileSync(join(src, 'lumora.css'));
const cssName = `assets/lumora-${createHash('sha256').update(css).digest('hex').slice(0, 8).toUpperCase()}.css`;
writeFileSync(join(out, cssName), css);

const page = readFileSync(join(src, 'index.html'), 'utf8');
if (!page.includes('assets/main.js') || !page.includes('assets/lumora.css'))
  throw new Error('index.html must name assets/main.js and assets/lumora.css');
writeFileSync(join(out, 'index.html'), page.replace('assets/main.js', main).replace('assets/lumora.css', cssName));
