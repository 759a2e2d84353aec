// The command's data file: a read-only WASI file over the File, so that no
// file is ever held in memory whole, whatever its size. Its first bytes
// come from the read made as the file came (the page's, or a worker's
// own), a small file's rest from one read of it whole, a large one's from
// the File's stream, which the command waits on;
// every read must give the bytes the file had at its choice, or the run is
// told that the file changed, or what the browser said when it refused.
import { Fd, Inode, wasi } from '@bjorn3/browser_wasi_shim';

// What the browser said when it refused a read.
export const reasonof = (error) => (error?.name && error?.message ? `${error.name}: ${error.message}` : String(error));

// The command reads its first 19 bytes in one read and then the rest of a
// run of years in large reads. A small read takes exactly the bytes asked
// for, so that a single-year file is read no further than byte 18. A large
// one reads on from there, from the stream.
export const largeread = 64 * 1024;

// The data file, as the command's only file. Its size, and the File itself
// in a worker, are learnt from the page only once a read goes past the
// first bytes: in WebKit a File's size is a synchronous round trip across
// the browser's processes (0.3 ms on the page), and a File handed to a
// worker costs it one to the page's thread (several milliseconds while the
// page is busy), each longer than a single-year file's whole run.
export class BlobFile extends Inode {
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
export class Stopped extends Error {}

// A read the page's own thread made and the browser refused, with its
// reason.
class Refused extends Error {}

// A run that needs what the page has not yet said of the rest of its file:
// it ends there, and runs again once the page has answered.
export class Later extends Error {}

const same = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// Firefox gives a File's stream into a buffer of the reader's own (a BYOB
// reader) some one and a half times as fast as in its own chunks, of some
// 37 KiB each (1 GiB, in a worker, in turns: 1,130 ms against 1,710, the
// medians of 6; the page's 1 GiB run took 1,071 ms so, where it took
// 1,448, medians of 10). Chromium's such reads of a File stall past a few
// hundred MiB, and WebKit's File streams are of chunks only.
const intobuffer = /Gecko\/[\d.]+ Firefox\//.test(navigator.userAgent);
const buffersize = 256 * 1024;

// A reader of STREAM whose read() gives the next bytes, into a buffer of
// its own where that is faster, and whose cancel() ends it. Each read's
// bytes are the caller's until it reads again, which reuses their buffer.
// (One read kept under way ahead of the command made no difference: 1 GiB
// in Firefox, 981 ms against 959, medians of 14 in turns.)
function readerof(stream) {
    if (!intobuffer)
        return stream.getReader();
    let reader;
    try {
        reader = stream.getReader({ mode: 'byob' });
    } catch {
        return stream.getReader(); // a stream of chunks only
    }
    // The buffer comes back with the stream's end too, where one more read
    // may follow, to see that the file grew no further; a cancelled read
    // keeps it.
    let buffer = new ArrayBuffer(buffersize);
    return {
        async read() {
            const got = await reader.read(new Uint8Array(buffer));
            if (got.value !== undefined)
                buffer = got.value.buffer;
            return got;
        },
        cancel: (reason) => reader.cancel(reason),
    };
}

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
        }
    }

    // The bytes from the position up to UPTO, read at once: a small read
    // that the bytes held do not hold, which only the command's first read
    // of a file past 64 KiB makes, where the page got fewer than its first
    // 19 bytes at its choice (the browser refused them). Those the page did
    // get are checked again once the command is done (recheck).
    readon(upto) {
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
        this.stream = readerof(this.file.blob.stream());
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

// WASI's fd_read, for the data file through the stream: the same as the
// shim's own, but waiting on each large read. A small read answers at once,
// so that the command waits only where the stream makes it wait.
export function streamedread(shim) {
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
