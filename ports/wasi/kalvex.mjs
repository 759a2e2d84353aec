// Runs the Kalvex WebAssembly module that lies beside this script, named
// like it but ending in .wasm, as a command of this system:
//   node kalvex-VERSION-wasi.mjs FILE [/q | /h]
// Needs Node 18.20 (Debian 12's nodejs) or later.
// Its output, its exit status and the file name are the command's own; the
// file is found from the current folder, like any command's.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Node says on standard error that WASI is experimental; the command's
// standard error is to stay empty.
process.removeAllListeners('warning');
const { WASI } = await import('node:wasi');

const script = fileURLToPath(import.meta.url);
const module = script.replace(/\.mjs$/, '.wasm');
const args = process.argv.slice(2);

// The module sees one folder, the root of the drive that holds the file,
// and the file by its full name in it.
let root = path.parse(process.cwd()).root;
if (args.length > 0) {
    const full = path.resolve(args[0]);
    root = path.parse(full).root;
    args[0] = '/' + path.relative(root, full).split(path.sep).join('/');
}
const wasi = new WASI({
    version: 'preview1',
    args: ['kalvex', ...args],
    preopens: { '/': root },
    returnOnExit: true,
});
const instance = await WebAssembly.instantiate(await WebAssembly.compile(readFileSync(module)),
    { wasi_snapshot_preview1: wasi.wasiImport });
process.exitCode = wasi.start(instance);
