// The page's worker: runs the compiled command once for each file it is
// sent, with /h, and sends back what the command printed and its status.
// The command reads the file through a read-only WASI file whose reads take
// slices of the File as the command asks for them, so that no file is ever
// held in memory whole, whatever its size.
import { ConsoleStdout, Fd, Inode, OpenFile, File, PreopenDirectory, WASI, wasi } from '@bjorn3/browser_wasi_shim';
import wasm from 'kalvex.wasm';

const command = new WebAssembly.Module(wasm);
const reader = new FileReaderSync();

// The data file, as the command's only file.
class BlobFile extends Inode {
    constructor(blob) {
        super();
        this.blob = blob;
    }

    path_open(oflags, rightsbase) {
        const writes = (rightsbase & BigInt(wasi.RIGHTS_FD_WRITE)) !== 0n;
        if (writes || (oflags & (wasi.OFLAGS_TRUNC | wasi.OFLAGS_CREAT)) !== 0)
            return { ret: wasi.ERRNO_PERM, fd_obj: null };
        return { ret: wasi.ERRNO_SUCCESS, fd_obj: new OpenBlob(this) };
    }

    stat() {
        return new wasi.Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, BigInt(this.blob.size));
    }
}

// The command reads its first 19 bytes in one read and then the rest of a
// run of years in large chunks. A small read takes exactly the bytes asked
// for, so that a single-year file is read no further than byte 18; a large
// one takes a slice of 8 MiB and serves the next reads from it, since
// each slice costs the browser a round trip of its own. At most one slice
// is held at a time.
const readahead = 8 * 1024 * 1024;
const largeread = 64 * 1024;

class OpenBlob extends Fd {
    constructor(file) {
        super();
        this.file = file;
        this.position = 0;
        this.held = new Uint8Array();
        this.heldfrom = 0;
    }

    // A file the browser can no longer read (changed or removed since it
    // was chosen) fails the read, as an input error does for the native
    // command.
    fd_read(size) {
        const blob = this.file.blob;
        const end = Math.min(this.position + size, blob.size);
        if (end <= this.position)
            return { ret: wasi.ERRNO_SUCCESS, data: new Uint8Array() };
        const offset = this.position - this.heldfrom;
        if (offset < 0 || offset >= this.held.length) {
            const upto = size >= largeread ? Math.min(this.position + readahead, blob.size) : end;
            try {
                this.held = new Uint8Array(reader.readAsArrayBuffer(blob.slice(this.position, upto)));
            } catch {
                return { ret: wasi.ERRNO_IO, data: new Uint8Array() };
            }
            this.heldfrom = this.position;
        }
        const from = this.position - this.heldfrom;
        const data = this.held.subarray(from, Math.min(from + (end - this.position), this.held.length));
        this.position += data.length;
        return { ret: wasi.ERRNO_SUCCESS, data };
    }

    fd_fdstat_get() {
        return { ret: wasi.ERRNO_SUCCESS, fdstat: new wasi.Fdstat(wasi.FILETYPE_REGULAR_FILE, 0) };
    }

    fd_filestat_get() {
        return { ret: wasi.ERRNO_SUCCESS, filestat: this.file.stat() };
    }

    fd_tell() {
        return { ret: wasi.ERRNO_SUCCESS, offset: BigInt(this.position) };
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

// The command never prints the file's name, so it opens it by a fixed one.
function run(blob) {
    const output = [];
    const fds = [
        new OpenFile(new File(new Uint8Array(), { readonly: true })),
        new ConsoleStdout((chunk) => output.push(chunk.slice())),
        new ConsoleStdout((chunk) => output.push(chunk.slice())),
        new PreopenDirectory('/', new Map([['file', new BlobFile(blob)]])),
    ];
    // Without debug: false, the shim logs every call it makes to the console.
    const shim = new WASI(['kalvex', 'file', '/h'], [], fds, { debug: false });
    const status = shim.start(new WebAssembly.Instance(command, { wasi_snapshot_preview1: shim.wasiImport }));
    return { text: new TextDecoder().decode(concat(output)), status };
}

self.onmessage = ({ data: { id, file } }) => {
    try {
        self.postMessage({ id, ...run(file) });
    } catch {
        self.postMessage({ id, failed: true });
    }
};
