#!/usr/bin/env node
// Runs the Kalvex WebAssembly module that lies beside this script's real
// path, named like it but ending in .wasm, as a command of this system:
//   node kalvex-VERSION-wasi.mjs FILE [/q | /h]
// Needs Node 18.20 or later.
// Its output, its exit status and the file it reads are the command's own:
// the runner opens the name itself, as the system's open resolves it from
// the current folder, and hands the module that open file, which the module
// then reads, pipes and devices included. On Linux the arguments are the
// bytes the system passed, so that a name that is not UTF-8 opens too.
// Should the runner itself fail (no module beside it, a module that is no
// Kalvex, a Node too old), it says so in one line on standard error and
// ends with status 3, which the command never uses.
import { closeSync, fstatSync, openSync, readFileSync, readSync, readdirSync, readlinkSync, realpathSync, statSync, writeSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const failed = 3;
function fail(message) {
    process.stderr.write(`kalvex: ${message}\n`);
    process.exit(failed);
}

const [major, minor] = process.versions.node.split('.').map(Number);
if (major < 18 || (major === 18 && minor < 20))
    fail(`needs Node 18.20 or later, and this is Node ${process.versions.node}`);

// Found beside the script's real path, so that a link to the script (an
// npm bin entry, say) finds it too.
const module = realpathSync(fileURLToPath(import.meta.url)).replace(/\.mjs$/, '.wasm');
let compiled;
try {
    compiled = await WebAssembly.compile(readFileSync(module));
} catch (error) {
    fail(`cannot load ${module}: ${error.message}`);
}

// The arguments after the script's name, as bytes. Node decodes them as
// UTF-8 and replaces what is not, which would name another file; on Linux
// they end /proc/self/cmdline, after whatever options Node took. Where
// that cannot be read, or does not spell what Node was given (a --title
// given to Node rewrites it), Node's own; but a name Node could not decode
// would then open another file or none, so the runner says so instead.
function commandline() {
    const given = process.argv.slice(2);
    try {
        const words = readFileSync('/proc/self/cmdline');
        const all = [];
        for (let from = 0; from < words.length; ) {
            const end = words.indexOf(0, from);
            all.push(words.subarray(from, end < 0 ? words.length : end));
            from = end < 0 ? words.length : end + 1;
        }
        const tail = all.slice(all.length - given.length);
        if (tail.length === given.length && tail.every((word, i) => word.toString() === given[i]))
            return tail;
    } catch {
        // no /proc: Node's own below
    }
    if (given.some((word) => word.includes('\uFFFD')))
        fail('cannot tell the bytes of a name that is not UTF-8 here; the native kalvex reads it');
    return given.map((word) => Buffer.from(word));
}

// Node's own descriptors: its event loops' epoll and eventfd instances and
// the pipes whose both ends it holds. A name that reaches one of them (as
// /dev/fd/N or /proc/self/fd/N) names no descriptor of the caller's, which
// the native command would not find; reading it would wait for ever.
function nodeowns(stats) {
    const own = [];
    const pipes = new Map();
    for (const fd of readdirSync('/proc/self/fd')) {
        let link;
        try {
            link = readlinkSync(`/proc/self/fd/${fd}`);
        } catch {
            continue; // the listing's own descriptor, closed by now
        }
        if (link.startsWith('anon_inode:'))
            own.push(Number(fd));
        else if (link.startsWith('pipe:'))
            pipes.set(link, [...(pipes.get(link) ?? []), Number(fd)]);
    }
    for (const ends of pipes.values())
        if (ends.length > 1)
            own.push(...ends);
    return own.some((fd) => {
        try {
            const held = fstatSync(fd, { bigint: true });
            return held.dev === stats.dev && held.ino === stats.ino;
        } catch {
            return false;
        }
    });
}

// Opens the name read-only, or gives null where the native command would
// find no file. Only what is neither a file, a folder nor a device can be
// one of Node's own descriptors.
function opendatafile(name) {
    try {
        const stats = statSync(name, { bigint: true });
        const plain = stats.isFile() || stats.isDirectory() || stats.isCharacterDevice() || stats.isBlockDevice();
        if (!plain && process.platform === 'linux' && nodeowns(stats))
            return null;
        return openSync(name, 'r');
    } catch {
        return null; // the command says that the file does not exist, as natively
    }
}

// The name the command opens its file by; the folder "/" holds nothing else.
const fixedname = 'file';

// WASI's numbers, as far as the command needs them.
const success = 0;
const badfd = 8;
const io = 29;
const noent = 44;
const spipe = 70;
const filetypes = { unknown: 0, chardevice: 2, directory: 3, regular: 4 };
const rightsseek = 0x4n | 0x20n; // fd_seek and fd_tell: a terminal has neither

class Exit {
    constructor(code) {
        this.code = code;
    }
}

function filetypeof(stats) {
    if (stats.isFile())
        return filetypes.regular;
    if (stats.isDirectory())
        return filetypes.directory;
    return stats.isCharacterDevice() ? filetypes.chardevice : filetypes.unknown;
}

// The few WASI calls the command makes, over the system's own descriptors:
// its standard output and error, the one folder "/" it finds its file in,
// and the file the runner opened, which is the only name that folder holds.
function system(args, datafile) {
    const folder = 3;
    const opened = 4;
    const hostfds = new Map([
        [1, 1],
        [2, 2],
    ]);
    let memory;
    const bytes = () => new Uint8Array(memory.buffer);
    const view = () => new DataView(memory.buffer);
    const iovecs = (pointer, count) => {
        const all = [];
        for (let i = 0; i < count; ++i)
            all.push(bytes().subarray(view().getUint32(pointer + 8 * i, true)).subarray(0, view().getUint32(pointer + 8 * i + 4, true)));
        return all;
    };
    // The kind and size of a descriptor the command holds, or the error
    // number to answer with.
    const statof = (fd) => {
        if (fd === folder)
            return { type: filetypes.directory, size: 0n };
        if (!hostfds.has(fd))
            return badfd;
        try {
            const stats = fstatSync(hostfds.get(fd), { bigint: true });
            return { type: filetypeof(stats), size: stats.size };
        } catch {
            return io;
        }
    };
    const calls = {
        args_sizes_get(countpointer, sizepointer) {
            view().setUint32(countpointer, args.length, true);
            view().setUint32(sizepointer, args.reduce((size, arg) => size + arg.length + 1, 0), true);
            return success;
        },
        args_get(pointers, buffer) {
            for (const [i, arg] of args.entries()) {
                view().setUint32(pointers + 4 * i, buffer, true);
                bytes().set(arg, buffer);
                bytes()[buffer + arg.length] = 0;
                buffer += arg.length + 1;
            }
            return success;
        },
        fd_prestat_get(fd, pointer) {
            if (fd !== folder)
                return badfd;
            view().setUint8(pointer, 0); // a folder
            view().setUint32(pointer + 4, 1, true); // named "/"
            return success;
        },
        fd_prestat_dir_name(fd, pointer, length) {
            if (fd !== folder || length < 1)
                return badfd;
            bytes()[pointer] = '/'.charCodeAt(0);
            return success;
        },
        path_open(dirfd, _lookup, pathpointer, pathlength, _oflags, _rights, _inherited, _fdflags, fdpointer) {
            const name = Buffer.from(bytes().subarray(pathpointer, pathpointer + pathlength)).toString();
            if (dirfd !== folder || name !== fixedname || datafile === null || hostfds.has(opened))
                return noent;
            hostfds.set(opened, datafile);
            view().setUint32(fdpointer, opened, true);
            return success;
        },
        fd_fdstat_get(fd, pointer) {
            const stat = statof(fd);
            if (typeof stat === 'number')
                return stat;
            const { type } = stat;
            view().setUint8(pointer, type);
            view().setUint16(pointer + 2, 0, true);
            view().setBigUint64(pointer + 8, type === filetypes.chardevice ? ~rightsseek & 0x1fffffffn : 0x1fffffffn, true);
            view().setBigUint64(pointer + 16, 0n, true);
            return success;
        },
        fd_fdstat_set_flags: () => success,
        fd_filestat_get(fd, pointer) {
            const stat = statof(fd);
            if (typeof stat === 'number')
                return stat;
            for (let at = 0; at < 64; at += 8)
                view().setBigUint64(pointer + at, 0n, true);
            view().setUint8(pointer + 16, stat.type);
            view().setBigUint64(pointer + 24, 1n, true);
            view().setBigUint64(pointer + 32, stat.size, true);
            return success;
        },
        // A short read is the end of what there is for now: the command asks
        // again, as from a pipe.
        fd_read(fd, pointer, count, nreadpointer) {
            if (!hostfds.has(fd))
                return badfd;
            let total = 0;
            for (const target of iovecs(pointer, count)) {
                let got;
                try {
                    got = readSync(hostfds.get(fd), target, 0, target.length, null);
                } catch {
                    return io;
                }
                total += got;
                if (got < target.length)
                    break;
            }
            view().setUint32(nreadpointer, total, true);
            return success;
        },
        // The files are read from the front only; the command never seeks.
        fd_seek: () => spipe,
        fd_write(fd, pointer, count, nwrittenpointer) {
            if (!hostfds.has(fd))
                return badfd;
            let total = 0;
            for (const source of iovecs(pointer, count)) {
                for (let done = 0; done < source.length; ) {
                    // A standard output left non-blocking and full fails
                    // the write, as it does the native command's.
                    try {
                        done += writeSync(hostfds.get(fd), source, done, source.length - done);
                    } catch {
                        return io;
                    }
                }
                total += source.length;
            }
            view().setUint32(nwrittenpointer, total, true);
            return success;
        },
        fd_close(fd) {
            if (!hostfds.has(fd))
                return fd === folder ? success : badfd;
            const host = hostfds.get(fd);
            hostfds.delete(fd);
            try {
                closeSync(host);
            } catch {
                return io;
            }
            return success;
        },
        proc_exit(code) {
            throw new Exit(code);
        },
    };
    return { calls, attach: (instance) => (memory = instance.exports.memory) };
}

// The file is opened as the native command's fopen opens it: the name's
// bytes, read-only, from the current folder. The command names it by a
// fixed name, since it never prints the name.
const [name, ...rest] = commandline();
const args = [Buffer.from('kalvex')];
let datafile = null;
if (name !== undefined) {
    args.push(Buffer.from(fixedname), ...rest);
    datafile = opendatafile(name);
}

const { calls, attach } = system(args, datafile);
let instance;
try {
    instance = await WebAssembly.instantiate(compiled, { wasi_snapshot_preview1: calls });
} catch (error) {
    fail(`cannot run ${module}: ${error.message}`);
}
attach(instance);
let status = 0;
try {
    instance.exports._start();
} catch (error) {
    if (!(error instanceof Exit))
        fail(`cannot run ${module}: ${error.message}`);
    status = error.code;
}
process.exitCode = status;
