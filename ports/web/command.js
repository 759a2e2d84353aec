// Runs the compiled command once on a File, with /h, and gives back what it
// printed and its status. The command reads the file through a read-only
// WASI file over the File, so that no file is ever held in memory whole,
// whatever its size; the caller says how a slice of it is read, at once
// (a worker's FileReaderSync, or the page's own synchronous request where
// a worker may not read files). A read that the browser refuses ends the
// run with the browser's reason, which is no answer of the command's.
import { Fd, Inode, WASI, WASIProcExit, wasi } from '@bjorn3/browser_wasi_shim';
import wasm from 'kalvex.wasm';

let command = null;

// Each thread keeps a few instances of the command, and each instance
// serves one run at a time: before each, its memory and its stack pointer
// are put back as they were before its first run, so that each run starts
// as a fresh command, whatever the one before left, a run of years, a
// refused read or a run that failed halfway. A new instance and memory for
// each file cost more than its run (4.5 ms in WebKit); a few side by side
// let the runs of many files wait on their reads at once, where the reads
// of one file after another would each wait the browser's whole round trip
// across its processes.
export const mostinstances = 8;
const idle = []; // instances kept and free
let made = 0;
const waiting = []; // runs waiting for an instance, in the order they came

// The page's build changed the command with binaryen's asyncify: at a large
// read of the data file it unwinds, keeping its frames at the bottom of its
// stack, and the run waits on the browser's own asynchronous read (the
// file's stream, the fastest read a page has, in a worker and in the page
// alike), then rewinds to where it stopped. So a long run never holds its
// thread, in any engine.
const unwinding = 1;
const rewinding = 2;
const framesize = 4096;

function keep() {
    let shim = null; // that of the run under way
    const imports = Object.fromEntries(WebAssembly.Module.imports(command).map(({ name }) =>
        [name, (...args) => shim.wasiImport[name](...args)]));
    let exports = null;
    let pending = null; // the read the command waits on, while unwound
    let read = 0; // its result, for the rewound command
    imports.fd_read = (...args) => {
        if (exports.asyncify_get_state() === rewinding) {
            exports.asyncify_stop_rewind();
            return read;
        }
        const answer = streamedread(shim)(...args);
        if (typeof answer === 'number')
            return answer;
        pending = answer;
        const frames = exports.__data_end.value;
        const view = new DataView(exports.memory.buffer);
        view.setUint32(frames, frames + 8, true);
        view.setUint32(frames + 4, frames + framesize, true);
        exports.asyncify_start_unwind(frames);
        return 0;
    };
    exports = new WebAssembly.Instance(command, { wasi_snapshot_preview1: imports }).exports;
    const first = new Uint8Array(exports.memory.buffer).slice();
    const stack = exports.__stack_pointer.value;
    // Runs the command afresh for the run whose shim is NEXT.
    return async (next) => {
        const bytes = new Uint8Array(exports.memory.buffer);
        bytes.set(first);
        bytes.fill(0, first.length);
        exports.__stack_pointer.value = stack;
        shim = next;
        shim.inst = { exports };
        exports._start();
        while (exports.asyncify_get_state() === unwinding) {
            exports.asyncify_stop_unwind();
            read = await pending;
            exports.asyncify_start_rewind(exports.__data_end.value);
            exports._start();
        }
    };
}

// A run that comes again goes before the runs waiting for their first
// turn, which would otherwise hold back the files it was deferred for.
function acquire(again) {
    if (idle.length > 0)
        return Promise.resolve(idle.pop());
    if (made < mostinstances) {
        made += 1;
        return Promise.resolve(keep());
    }
    return new Promise((take) => (again ? waiting.unshift(take) : waiting.push(take)));
}

function release(instance) {
    const next = waiting.shift();
    if (next === undefined)
        idle.push(instance);
    else
        next(instance);
}

// What the browser said when it refused a read.
export const reasonof = (error) => (error?.name && error?.message ? `${error.name}: ${error.message}` : String(error));

// The command reads its first 19 bytes in one read and then the rest of a
// run of years in large reads. A small read takes exactly the bytes asked
// for, so that a single-year file is read no further than byte 18. A large
// one reads on from there, from the stream.
const largeread = 64 * 1024;

// Progress goes out once a file has taken a moment, then a few times a
// second.
const firstprogress = 250;
const progressevery = 100;

// The data file, as the command's only file. Its size, and the File itself
// in a worker, are learnt from the page only once a read goes past the
// first bytes: in WebKit a File's size is a synchronous round trip across
// the browser's processes (0.3 ms on the page), and a File handed to a
// worker costs it one to the page's thread (several milliseconds while the
// page is busy), each longer than a single-year file's whole run.
class BlobFile extends Inode {
    constructor(blob, { head, rest, readslice, signal, pause }, progress) {
        super();
        this.blob = blob;
        this.size = null; // until learnt
        this.whole = null; // a small file's bytes, from the page
        this.head = head;
        this.rest = rest;
        this.readslice = readslice;
        this.signal = signal ?? null;
        this.pause = pause ?? null;
        this.progress = progress;
        this.refused = null;
        this.changed = false;
        this.later = false;
    }

    path_open(oflags, rightsbase) {
        const writes = (rightsbase & BigInt(wasi.RIGHTS_FD_WRITE)) !== 0n;
        if (writes || (oflags & (wasi.OFLAGS_TRUNC | wasi.OFLAGS_CREAT)) !== 0)
            return { ret: wasi.ERRNO_PERM, fd_obj: null };
        return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenBlob(this) };
    }

    // The size, and a small file's bytes or else the File, from the page. A
    // small file's bytes must be the file as it was chosen, its first bytes
    // those read then, and its size the one the page has.
    async learn() {
        if (this.size !== null)
            return;
        const { size, whole, file, refused } = await this.rest();
        if (refused !== undefined)
            throw new Refused(refused);
        this.size = size;
        this.blob = file ?? this.blob;
        if (whole !== undefined) {
            if (whole.length !== size || !same(whole.subarray(0, this.head.length), this.head))
                throw new Changed();
            this.whole = whole;
        }
    }

    // Once the command is done with a file read from the File itself, its
    // first bytes must still be those read at its choice: a file rewritten
    // while its rest was read would give a run that no version of it held.
    recheck() {
        if (this.size === null || this.whole !== null || this.changed || this.refused !== null)
            return;
        try {
            this.changed = !same(this.readslice(this.blob.slice(0, this.head.length)), this.head);
        } catch (error) {
            this.refused = reasonof(error);
        }
    }
}

// The page read the first bytes when the file was chosen; the rest is read
// when its turn comes. A file changed in between must not give a run that
// no file held: the first bytes are read again with the rest and must be
// the same, and every read must give exactly the bytes the file's size at
// its choice has there, no fewer and no more. The rest of a run comes from
// the stream of the whole file, which Firefox gives as the file now is,
// where its slices of a file that grew stop at the old size.
class Changed extends Error {}

// A run whose answer nobody waits for any more, after Clear, ends at its
// read under way, or its next.
class Stopped extends Error {}

// A read the page's own thread made and the browser refused, with its
// reason.
class Refused extends Error {}

// A run that needs what the page has not yet said of the rest of its file:
// it ends there, and runs again once the page has answered.
class Later extends Error {}

const same = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// The data file, open. It has no stat (an Fd's fails): the command asks
// for its file's stat only to know that it is no folder, and takes a file
// whose stat fails for a file; the size is not known before a read needs
// it.
class OpenBlob extends Fd {
    constructor(file) {
        super();
        this.file = file;
        this.position = 0;
        this.held = file.head;
        this.heldfrom = 0;
        this.headchecked = file.head.length === 0;
        this.stream = null;
        // Cancelled at once on the run's abort too, so that the browser reads
        // no more of it for a run nobody waits for: the next file's reads
        // wait behind it.
        this.cancelstream = () => this.stream?.cancel().catch(() => {});
        this.chunk = new Uint8Array();
    }

    // A read that failed: the file changed, or the browser refused it.
    failed(error) {
        if (error instanceof Later)
            this.file.later = true;
        else if (error instanceof Changed)
            this.file.changed = true;
        else
            this.file.refused ??= error instanceof Refused ? error.message : reasonof(error);
    }

    // Throws where the first bytes are no longer those read at the choice.
    checkhead() {
        if (this.headchecked || this.position < this.file.head.length)
            return;
        this.headchecked = true;
        const head = this.file.head;
        if (!same(this.file.readslice(this.file.blob.slice(0, head.length)), head))
            throw new Changed();
    }

    // Whether a read of COUNT bytes lies in the bytes held.
    holds(count) {
        const offset = this.position - this.heldfrom;
        return offset >= 0 && offset + count <= this.held.length;
    }

    // What the page says of the file, before the first read past the first
    // bytes.
    async learn() {
        await this.file.learn();
        this.stopwhenaborted();
        if (this.file.whole !== null) {
            this.held = this.file.whole;
            this.heldfrom = 0;
            this.headchecked = true;
        }
    }

    // The bytes from the position up to UPTO, read at once: a small read
    // that the first bytes do not hold.
    readon(upto) {
        this.checkhead();
        const held = this.file.readslice(this.file.blob.slice(this.position, upto));
        if (held.length !== upto - this.position)
            throw new Changed();
        this.held = held;
        this.heldfrom = this.position;
    }

    advance(count) {
        this.position += count;
        if (this.file.size !== null)
            this.file.progress(this.position, this.file.size);
    }

    // A file the browser does not let the page read (changed or removed
    // since it was chosen, or refused to a page opened from disk) fails the
    // read, as an input error does for the native command, and the run
    // keeps the browser's reason. The size is known here, unless the read
    // lies in the bytes held.
    fd_read(count) {
        const end = this.holds(count) ? this.position + count : Math.min(this.position + count, this.file.size);
        if (end <= this.position)
            return { ret: wasi.ERRNO_SUCCESS, data: new Uint8Array() };
        const offset = this.position - this.heldfrom;
        if (offset < 0 || offset >= this.held.length) {
            try {
                this.readon(end);
            } catch (error) {
                this.failed(error);
                return { ret: wasi.ERRNO_IO, data: new Uint8Array() };
            }
        }
        const from = this.position - this.heldfrom;
        const data = this.held.subarray(from, Math.min(from + (end - this.position), this.held.length));
        this.advance(data.length);
        return { ret: wasi.ERRNO_SUCCESS, data };
    }

    // A large read from the stream of the rest of the file, straight into
    // the command's buffer, or any read past the bytes held before the page
    // has said what the file is; the command waits meanwhile. A small file
    // is held whole, from the page.
    async readinto(target) {
        try {
            await this.learn();
        } catch (error) {
            this.failed(error);
            return { ret: wasi.ERRNO_IO, count: 0 };
        }
        const size = this.file.size;
        if (this.file.whole !== null || target.length < largeread || this.position >= size) {
            if (this.stream !== null && this.position >= size && !(await this.streamended()))
                return { ret: wasi.ERRNO_IO, count: 0 };
            const { ret, data } = this.fd_read(target.length);
            target.set(data);
            return { ret, count: data.length };
        }
        let count = 0;
        try {
            if (this.stream === null)
                await this.openstream();
            while (count < target.length) {
                if (this.chunk.length === 0) {
                    await this.file.pause?.();
                    this.stopwhenaborted();
                    const { done, value } = await this.stream.read();
                    this.stopwhenaborted();
                    if (done) {
                        // The stream is of the rest of the file: one that
                        // ends before the file does is a failed read.
                        if (this.position + count < size)
                            throw new Error('the browser’s stream of this file ended before the file');
                        break;
                    }
                    this.chunk = value;
                }
                if (this.position + count + this.chunk.length > size)
                    throw new Changed();
                const part = Math.min(this.chunk.length, target.length - count);
                target.set(this.chunk.subarray(0, part), count);
                this.chunk = this.chunk.subarray(part);
                count += part;
            }
        } catch (error) {
            this.failed(error);
            return { ret: wasi.ERRNO_IO, count };
        }
        this.advance(count);
        return { ret: wasi.ERRNO_SUCCESS, count };
    }

    // The stream is of the whole file, which Firefox gives as it is, where
    // the stream of a slice stops at the file's old size; the bytes before
    // the position are skipped, and must be the first bytes as they were.
    async openstream() {
        const head = this.file.head;
        this.stream = this.file.blob.stream().getReader();
        this.file.signal?.addEventListener('abort', this.cancelstream, { once: true });
        for (let skipped = 0; skipped < this.position; ) {
            const { done, value } = await this.stream.read();
            if (done)
                throw new Error('the browser’s stream of this file ended before the file');
            const part = Math.min(value.length, this.position - skipped);
            for (let i = 0; i < part && skipped + i < head.length; ++i)
                if (value[i] !== head[skipped + i])
                    throw new Changed();
            skipped += part;
            this.chunk = value.subarray(part);
        }
        this.headchecked = true;
    }

    stopwhenaborted() {
        if (this.file.signal?.aborted)
            throw new Stopped();
    }

    // At the file's end its stream must end too: one that goes on is of a
    // file that grew after its choice.
    async streamended() {
        try {
            while (this.chunk.length === 0) {
                const { done, value } = await this.stream.read();
                if (done)
                    return true;
                this.chunk = value;
            }
            throw new Changed();
        } catch (error) {
            this.failed(error);
            return false;
        }
    }

    fd_fdstat_get() {
        return { ret: wasi.ERRNO_SUCCESS, fdstat: new wasi.Fdstat(wasi.FILETYPE_REGULAR_FILE, 0) };
    }

    fd_tell() {
        return { ret: wasi.ERRNO_SUCCESS, offset: BigInt(this.position) };
    }

    // The signal, which outlives the run, keeps nothing of it.
    fd_close() {
        this.file.signal?.removeEventListener('abort', this.cancelstream);
        this.cancelstream();
        return wasi.ERRNO_SUCCESS;
    }
}

// All the command opens and writes, beside its standard input, which it
// never reads: the folder that holds its one file, and its output, as a
// terminal. The shim's own file system would add 8 KB to the page.
class Folder extends Fd {
    constructor(datafile) {
        super();
        this.datafile = datafile;
    }

    fd_prestat_get() {
        return { ret: wasi.ERRNO_SUCCESS, prestat: wasi.Prestat.dir('/') };
    }

    fd_fdstat_get() {
        return { ret: wasi.ERRNO_SUCCESS, fdstat: new wasi.Fdstat(wasi.FILETYPE_DIRECTORY, 0) };
    }

    path_open(dirflags, path, oflags, rightsbase) {
        if (path !== 'file')
            return { ret: wasi.ERRNO_NOENT, fd_obj: null };
        return this.datafile.path_open(oflags, rightsbase);
    }
}

class Output extends Fd {
    constructor(chunks) {
        super();
        this.chunks = chunks;
    }

    fd_fdstat_get() {
        const fdstat = new wasi.Fdstat(wasi.FILETYPE_CHARACTER_DEVICE, 0);
        fdstat.fs_rights_base = BigInt(wasi.RIGHTS_FD_WRITE);
        return { ret: wasi.ERRNO_SUCCESS, fdstat };
    }

    fd_write(data) {
        this.chunks.push(data.slice());
        return { ret: wasi.ERRNO_SUCCESS, nwritten: data.byteLength };
    }
}

function concat(chunks) {
    const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks) {
        all.set(c, at);
        at += c.length;
    }
    return all;
}

// WASI's fd_read, for the data file through the stream: the same as the
// shim's own, but waiting on each large read. A small read answers at once,
// so that the command waits only where the stream makes it wait.
function streamedread(shim) {
    const large = async (file, iovecs, nreadptr) => {
        const memory = shim.inst.exports.memory;
        let nread = 0;
        let ret = wasi.ERRNO_SUCCESS;
        for (const { buf, buf_len: length } of iovecs) {
            const got = await file.readinto(new Uint8Array(memory.buffer, buf, length));
            nread += got.count;
            ret = got.ret;
            if (ret !== wasi.ERRNO_SUCCESS || got.count !== length)
                break;
        }
        new DataView(memory.buffer).setUint32(nreadptr, nread, true);
        return ret;
    };
    return (fd, iovsptr, iovscount, nreadptr) => {
        const file = shim.fds[fd];
        const iovecs = wasi.Iovec.read_bytes_array(new DataView(shim.inst.exports.memory.buffer), iovsptr, iovscount);
        const small = iovecs.every(({ buf_len: length }) => length < largeread);
        const total = iovecs.reduce((sum, { buf_len: length }) => sum + length, 0);
        if (!(file instanceof OpenBlob) || file.holds(total) || (small && file.file.size !== null))
            return shim.wasiImport.fd_read(fd, iovsptr, iovscount, nreadptr);
        return large(file, iovecs, nreadptr);
    };
}

// What the page tells a run that reads past the first bytes: the file's
// size, and a small file's bytes, read whole on the page's own thread, or
// else the File itself, to stream; or the browser's reason where it
// refused them. The page's own reads of many small files come together,
// where each read a worker of WebKit's makes waits on the page's thread
// (6 ms for a stream while the page is busy). A whole read of a file is
// the file as it now is in Firefox, where a slice of one that grew stops
// at its old size, and it is one request, where a stream takes two, its
// bytes and then its end.
const smallfile = largeread;
export async function rest(file) {
    const size = file.size;
    if (size > smallfile)
        return { size, file };
    try {
        return { size, whole: new Uint8Array(await file.arrayBuffer()) };
    } catch (error) {
        return { refused: reasonof(error) };
    }
}

// The first bytes of a file, as many as the command reads first, read
// without waiting: many files' heads can be asked for at once, and come
// in the browser's own time; the command's first read then takes them.
// Where the browser refuses, none come, and the command's own read meets
// the refusal.
const headsize = 19;
export function readhead(blob) {
    return blob.slice(0, headsize).arrayBuffer().then((bytes) => new Uint8Array(bytes), () => new Uint8Array());
}

// The command never prints the file's name, so it opens it by a fixed one.
// BLOB is the File, or null in a worker, which is handed it only where it
// must stream it. HEAD holds the file's first bytes (from readhead) or
// none; REST() gives what rest() does for the file, when a read goes past
// them. READSLICE reads a slice at once; SIGNAL, where given, aborts once
// the answer is no longer wanted, and the run ends at once, its read
// cancelled; PAUSE(), where given, is awaited before each read from the
// stream, to give the thread back to the browser when it is time;
// ONPROGRESS(share) is called a few times a second once a file takes a
// moment. The answer is { text, status }, { refused } with the browser's
// reason, or { changed } for a file that is no longer as it was chosen.
// Runs wait their turn for one of the thread's instances. A run that needs
// the rest of its file does not wait for the page's answer in its
// instance: it ends where it asks, lets the instance go to the next run,
// and runs again once the answer is there. The page's answer comes after a
// round trip between the threads (some 15 ms in Firefox while the page is
// busy), so that runs of years held their instances for most of their time.
export async function run(blob, how) {
    command ??= new WebAssembly.Module(wasm);
    let told = null; // the page's answer on the rest, once asked for
    const rest = () => {
        if (told !== null)
            return told;
        told = how.rest();
        return Promise.reject(new Later());
    };
    for (;;) {
        const instance = await acquire(told !== null);
        let result;
        try {
            result = await runon(instance, blob, { ...how, rest });
        } finally {
            release(instance);
        }
        if (!result.later)
            return result;
        await told;
        if (how.signal?.aborted)
            throw new Stopped();
    }
}

async function runon(instance, blob, how) {
    const { onprogress } = how;
    const output = [];
    const started = performance.now();
    let reported = started + firstprogress - progressevery;
    const progress = (done, size) => {
        const now = performance.now();
        if (now - started >= firstprogress && now - reported >= progressevery) {
            reported = now;
            onprogress(done / size);
        }
    };
    const datafile = new BlobFile(blob, how, progress);
    const fds = [
        new Fd(),
        new Output(output),
        new Output(output),
        new Folder(datafile),
    ];
    // Without debug: false, the shim logs every call it makes to the console.
    const shim = new WASI(['kalvex', 'file', '/h'], [], fds, { debug: false });
    let status;
    try {
        await instance(shim);
        status = 0;
    } catch (error) {
        if (!(error instanceof WASIProcExit))
            throw error;
        status = error.code;
    }
    if (datafile.later)
        return { later: true };
    datafile.recheck();
    if (datafile.changed)
        return { changed: true };
    if (datafile.refused !== null)
        return { refused: datafile.refused };
    return { text: new TextDecoder().decode(concat(output)), status };
}

