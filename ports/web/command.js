// Runs the compiled command once on a File, with /h, and gives back what it
// printed and its status: in one of the thread's kept instances, with the
// File as its one data file, in a folder of its own, and its output as a
// terminal. The caller says how a slice of the file is read, at once (a
// worker's FileReaderSync, or the page's own synchronous request where a
// worker may not read files). A read that the browser refuses ends the run
// with the browser's reason, which is no answer of the command's. Here too
// are the page's own reads for a run: the first bytes at the choice, and
// the rest when a run asks for it.
import { Fd, WASI, WASIProcExit, wasi } from '@bjorn3/browser_wasi_shim';
import { BlobFile, Later, Stopped, largeread, reasonof, streamedread } from './datafile.js';
import { acquire, release } from './instances.js';

// Progress goes out once a file has taken a moment, then a few times a
// second.
const firstprogress = 250;
const progressevery = 100;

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

// The same where the page reads in WebKit, whose page learns a File's size
// by a round trip across the browser's processes, waiting on it (0.16 ms a
// file: 107 ms of the page's thread for 667 runs of years), where a read
// of a slice starts without waiting. The file is read up to one byte past
// the most a small file holds, which is the whole of a small file; only a
// larger one's size is asked. (2,000 small files in WebKit: 437 ms, now
// 323.)
export async function slicedrest(file) {
    let bytes;
    try {
        bytes = new Uint8Array(await file.slice(0, smallfile + 1).arrayBuffer());
    } catch (error) {
        return { refused: reasonof(error) };
    }
    if (bytes.length <= smallfile)
        return { size: bytes.length, whole: bytes };
    return { size: file.size, file };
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
        await instance(shim, streamedread(shim));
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

