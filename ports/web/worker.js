// The worker's part: runs the command on each file the page sends it, a
// few side by side, started in the order they came, and answers each with
// the file's id: what the command printed and its status, the browser's
// reason where it refused a read, or that the run failed. A file comes as
// its File, which the worker reads itself, or, in WebKit, as its first
// bytes: what a run needs past them it then asks of the page, which hands
// a worker the File itself only where it must stream a large file. While
// a long file is read, it says how much of it it has read. Its first
// message says whether this browser lets it read files at all; WebKit
// does not let a worker of a page opened from disk read any.
import { readhead, rest as restof, run } from './command.js';

export function serve() {
    // The answers of one turn of the worker go to the page together, and
    // before the page hears that the worker failed: each message costs the
    // page's thread, where Firefox, while the page is busy, gives a message
    // from a worker to the page some 15 ms after it was sent. A run's ask for
    // the rest of its file goes at once.
    let outbox = [];
    const send = () => {
        if (outbox.length > 0)
            self.postMessage({ batch: outbox });
        outbox = [];
    };
    const answer = (message) => {
        if (outbox.length === 0)
            setTimeout(send, 0);
        outbox.push(message);
    };
    self.addEventListener('error', send);
    const reader = new FileReaderSync();
    const readslice = (blob) => new Uint8Array(reader.readAsArrayBuffer(blob));
    let reads = true;
    try {
        readslice(new Blob([new Uint8Array(1)]));
    } catch {
        reads = false;
    }
    // A run of the command on one file, however it came, answered with its id.
    const serveone = async (id, blob, { head, rest }) => {
        try {
            const onprogress = (progress) => answer({ id, progress });
            answer({ id, ...(await run(blob, { head, rest, readslice, onprogress })) });
        } catch (error) {
            answer({ id, failed: String(error) });
        }
    };
    // A file that comes with its first bytes, which the page read: what the
    // page says of the rest comes when a run asks for it. A file that comes
    // as its File, the worker reads itself.
    const asked = new Map();
    self.onmessage = ({ data: { id, head, rest, files } }) => {
        if (files !== undefined) {
            for (const { id: each, file } of files)
                readhead(file).then((first) => serveone(each, file, { head: first, rest: () => restof(file) }));
            return;
        }
        if (rest !== undefined) {
            asked.get(id)(rest);
            asked.delete(id);
            return;
        }
        serveone(id, null, {
            head,
            rest: () => new Promise((take) => {
                asked.set(id, take);
                self.postMessage({ id, wants: true });
            }),
        });
    };
    self.postMessage({ ready: true, reads });
}
