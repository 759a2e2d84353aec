// The worker's part: runs the command on each file the page sends it, a
// few side by side, started in the order they came, and answers each with
// the file's id: what the command printed and its status, the browser's
// reason where it refused a read, or that the run failed. While a long
// file is read, it says how much of it it has read. Its first message says whether this
// browser lets it read files at all; WebKit does not let a worker of a page
// opened from disk read any.
import { run } from './command.js';

export function serve() {
    const reader = new FileReaderSync();
    const readslice = (blob) => new Uint8Array(reader.readAsArrayBuffer(blob));
    let reads = true;
    try {
        readslice(new Blob([new Uint8Array(1)]));
    } catch {
        reads = false;
    }
    // Each file comes with its first bytes, which the page read, and its size.
    self.onmessage = async ({ data: { id, file, head, size } }) => {
        try {
            const onprogress = (progress) => self.postMessage({ id, progress });
            self.postMessage({ id, ...(await run(file, { head, size, readslice, onprogress })) });
        } catch (error) {
            self.postMessage({ id, failed: String(error) });
        }
    };
    self.postMessage({ ready: true, reads });
}
