// Builds the one-file page: bundles page.js, the WASI shim and the compiled
// command (inlined as bytes) and puts the bundle into kalvex.html, so that
// the page works opened from disk as well as from a web server.
// usage: node build.mjs KALVEX.WASM OUTPUT.html
import { build } from 'esbuild';
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [wasm, output] = process.argv.slice(2);
const here = new URL('.', import.meta.url).pathname;
const bundle = await build({
    entryPoints: [resolve(here, 'page.js')],
    bundle: true,
    write: false,
    format: 'iife',
    minify: true,
    target: 'es2020',
    legalComments: 'none',
    loader: { '.wasm': 'binary' },
    plugins: [
        {
            name: 'kalvex-wasm',
            setup(b) {
                b.onResolve({ filter: /^kalvex\.wasm$/ }, () => ({ path: resolve(wasm) }));
            },
        },
    ],
});
const script = bundle.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
const page = readFileSync(resolve(here, 'kalvex.html'), 'utf8');
writeFileSync(output, page.replace('/*SCRIPT*/', () => script));
