#!/usr/bin/env node
// Runs the Kalvex WebAssembly module that lies beside this script's real
// path, named like it but ending in .wasm, as a command of this system:
//   node kalvex-VERSION-wasi.mjs FILE [/q | /h]
// Needs Node 18.20 or later.
// Its output, its exit status and the file name are the command's own: the
// name is resolved by the system, from the current folder, symbolic links
// and .. included, as the native command's fopen resolves it. Should the
// runner itself fail (no module beside it, a module that is no Kalvex, a
// Node too old, a file it cannot hand to the module), it says so in one
// line on standard error and ends with status 3, which the command never
// uses. It reads regular files only: a pipe, a terminal or a device it
// refuses so, since WASI in Node opens files by name alone.
import { readFileSync, readlinkSync, realpathSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const failed = 3;
function fail(message) {
    process.stderr.write(`kalvex: ${message}\n`);
    process.exit(failed);
}

const [major, minor] = process.versions.node.split('.').map(Number);
if (major < 18 || (major === 18 && minor < 20))
    fail(`needs Node 18.20 or later, and this is Node ${process.versions.node}`);

// Node says on standard error that WASI is experimental; the command's
// standard error is to stay empty.
process.removeAllListeners('warning');
const { WASI } = await import('node:wasi');

// Found beside the script's real path, so that a link to the script (an
// npm bin entry, say) finds it too.
const module = realpathSync(fileURLToPath(import.meta.url)).replace(/\.mjs$/, '.wasm');
let compiled;
try {
    compiled = await WebAssembly.compile(readFileSync(module));
} catch (error) {
    fail(`cannot load ${module}: ${error.message}`);
}

// What the name opens, without reading from it, and where the system finds
// it; null and the empty name where it does not.
function kindof(name) {
    try {
        return statSync(name);
    } catch {
        return null;
    }
}
function resolved(name) {
    try {
        return realpathSync.native(name);
    } catch {
        return '';
    }
}

// The file as the system resolves its name; a name that does not resolve
// becomes the empty name, which the command opens no more than the system
// opens the name itself. A regular file or a folder goes on to the command,
// which tells them apart.
const args = process.argv.slice(2);
let root = path.parse(module).root;
if (args.length > 0 && args[0] !== '') {
    const kind = kindof(args[0]);
    if (kind && !kind.isFile() && !kind.isDirectory())
        fail(`${args[0]} is a pipe, a terminal or a device, and this runner reads regular files only`);
    const full = resolved(args[0]);
    if (full !== '')
        root = path.parse(full).root;
    args[0] = full === '' ? '' : '/' + path.relative(root, full).split(path.sep).join('/');
}

// Node opens /dev/null for reading and writing in place of a standard output
// that was closed when it started, and a write there cannot fail; a shell
// opens /dev/null for writing only. On Linux the flags tell them apart.
function outputwasclosed() {
    try {
        const flags = /^flags:\s*([0-7]+)/m.exec(readFileSync('/proc/self/fdinfo/1', 'utf8'));
        return flags !== null && (parseInt(flags[1], 8) & 3) === 2 && readlinkSync('/proc/self/fd/1') === '/dev/null';
    } catch {
        return false;
    }
}

const wasi = new WASI({
    version: 'preview1',
    args: ['kalvex', ...args],
    preopens: { '/': root },
    returnOnExit: true,
});
// Asked before the command runs: its last act closes its standard output.
const lost = outputwasclosed();
let status;
try {
    status = wasi.start(await WebAssembly.instantiate(compiled, { wasi_snapshot_preview1: wasi.wasiImport }));
} catch (error) {
    fail(`cannot run ${module}: ${error.message}`);
}
// As the command does: a report that could not be written is no success.
process.exitCode = status === 0 && lost ? 1 : status;
