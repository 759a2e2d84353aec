// Builds the one-file page: bundles main.js, the page's and its workers'
// one script, with the WASI shim and the compiled command (inlined as
// bytes), and puts the result into kalvex.html, so that the page works
// opened from disk as well as from a web server. The command is first
// changed by binaryen's asyncify, so that it can stop at a read of the data
// file and go on once the browser's asynchronous read has come, in every
// engine, with or without JavaScript Promise Integration. The page names its
// version, which a player needs to know most where a site keeps the page.
// usage: node build.mjs KALVEX.WASM OUTPUT.html VERSION
import binaryen from 'binaryen';
import { build } from 'esbuild';
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [wasm, output, version] = process.argv.slice(2);
if (!/^\d+\.\d+\.\d+$/.test(version ?? ''))
    throw new Error('usage: node build.mjs KALVEX.WASM OUTPUT.html VERSION (as 1.2.0)');
// As a file path: a URL's pathname spells a blank as %20.
const here = fileURLToPath(new URL('.', import.meta.url));

// Only the reads can stop the command; -Os as the module was built.
function asyncified(bytes) {
    const module = binaryen.readBinary(bytes);
    module.setFeatures(binaryen.Features.MVP | binaryen.Features.MutableGlobals | binaryen.Features.SignExt
        | binaryen.Features.BulkMemory | binaryen.Features.NontrappingFPToInt);
    binaryen.setOptimizeLevel(2);
    binaryen.setShrinkLevel(1);
    binaryen.setPassArgument('asyncify-imports', 'wasi_snapshot_preview1.fd_read');
    module.runPasses(['asyncify']);
    module.optimize();
    if (!module.validate())
        throw new Error(`build.mjs: ${wasm} is not valid once asyncified`);
    const out = module.emitBinary();
    module.dispose();
    return out;
}
const common = { bundle: true, write: false, format: 'iife', minify: true, target: 'es2020', legalComments: 'none' };

const page = await build({
    ...common,
    entryPoints: [resolve(here, 'main.js')],
    loader: { '.wasm': 'binary' },
    plugins: [
        {
            name: 'kalvex-wasm',
            setup(b) {
                b.onResolve({ filter: /^kalvex\.wasm$/ }, () => ({ path: resolve(wasm) }));
                b.onLoad({ filter: /\.wasm$/ }, () => ({ contents: asyncified(readFileSync(resolve(wasm))), loader: 'binary' }));
            },
        },
    ],
});
const script = page.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
const html = readFileSync(resolve(here, 'kalvex.html'), 'utf8');
writeFileSync(output, html.replace('%VERSION%', version).replace('/*SCRIPT*/', () => script));
