// Builds the one-file page: bundles worker.js with the WASI shim and the
// compiled command (inlined as bytes), bundles page.js with that worker as
// its text, and puts the result into kalvex.html, so that the page works
// opened from disk as well as from a web server.
// usage: node build.mjs KALVEX.WASM OUTPUT.html
import { build } from 'esbuild';
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';

const [wasm, output] = process.argv.slice(2);
const here = new URL('.', import.meta.url).pathname;
const common = { bundle: true, write: false, format: 'iife', minify: true, target: 'es2020', legalComments: 'none' };

const worker = await build({
    ...common,
    entryPoints: [resolve(here, 'worker.js')],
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
const page = await build({
    ...common,
    entryPoints: [resolve(here, 'page.js')],
    define: { WORKER_SOURCE: JSON.stringify(worker.outputFiles[0].text) },
});
const script = page.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
const html = readFileSync(resolve(here, 'kalvex.html'), 'utf8');
writeFileSync(output, html.replace('/*SCRIPT*/', () => script));
