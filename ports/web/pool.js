// The workers that read the files: up to four side by side, each holding up
// to 64 files at a time, so that none waits on the page between two files
// (2,000 small files took 2.6 s after their choice with 8 held, 1.4 s with
// 64, and no less with more than 4 workers; 256 held made WebKit and Blink
// some 15% faster, and Gecko as much slower). A worker that
// dies fails the files it held and another takes its place; where no worker
// can start, the pool gives up. A worker that may not read files (WebKit,
// on a page opened from disk) stops, and the page runs the command itself,
// as many files side by side as a worker does, the command waiting on the
// file's stream as in a worker; Clear ends those runs at once, their
// streams cancelled. The page asks for the first 19 bytes of every file as
// it comes, all at once, which is the fastest read a page has of many small
// files, and hands a worker only them; the command's first read takes
// them, and a run that reads on asks the page for the rest.
import { readhead, rest, run } from './command.js';
import { mostinstances } from './instances.js';

const depth = 64;

// A slice of a file, read at once by the page's own thread: a synchronous
// request for a URL of the slice, each byte one character.
function readslice(blob) {
    const url = URL.createObjectURL(blob);
    try {
        const request = new XMLHttpRequest();
        request.open('GET', url, false);
        request.overrideMimeType('text/plain; charset=x-user-defined');
        request.send();
        const text = request.responseText;
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i)
            bytes[i] = text.charCodeAt(i) & 0xff;
        return bytes;
    } finally {
        URL.revokeObjectURL(url);
    }
}

// A stream whose bytes are there already answers without ever leaving the
// thread to the browser: the runs on the page's own thread give it back
// every 10 ms, all of them together, so that frames and Clear come between
// their reads.
let woke = performance.now();
let pausing = null;
function breathe() {
    if (pausing === null && performance.now() - woke >= 10)
        pausing = new Promise((next) => setTimeout(next, 0)).then(() => {
            pausing = null;
            woke = performance.now();
        });
    return pausing;
}

// SOURCE is the workers' script. Each file given is answered by
// ANSWER(entry, result), and a long one's progress told by
// PROGRESS(entry, share); GIVEUP() is called once when no worker can start.
export function pool(source, { answer, progress, giveup }) {
    let workerurl = null; // made for the first worker, not before a file comes
    const size = Math.max(1, Math.min(4, navigator.hardwareConcurrency || 2));
    let members = [];
    let queue = []; // files given and not yet handed to a worker, in order
    let broken = false;
    let pagereads = false; // once a worker says it may not read files
    let inpage = null; // the page's own reading, while it goes on
    let nextid = 0;

    function start() {
        let worker;
        try {
            workerurl ??= URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
            worker = new Worker(workerurl);
        } catch {
            stop();
            return null;
        }
        const member = { worker, ready: false, held: new Map() };
        worker.onmessage = ({ data }) => {
            if (data.batch === undefined) {
                heard(data);
                return;
            }
            for (const message of data.batch)
                heard(message);
        };
        const heard = (data) => {
            if (data.ready) {
                member.ready = true;
                if (!data.reads) {
                    pagereads = true;
                    readinpage();
                }
                return;
            }
            const entry = member.held.get(data.id);
            if (entry === undefined)
                return;
            if (data.progress !== undefined) {
                progress(entry, data.progress);
                return;
            }
            if (data.wants) {
                rest(entry.file).then((told) => {
                    worker.postMessage({ id: data.id, rest: told }, told.whole === undefined ? [] : [told.whole.buffer]);
                });
                return;
            }
            member.held.delete(data.id);
            answer(entry, data);
            pump();
        };
        // A worker that never started cannot run here at all. One that
        // worked and then died fails the files it held, and a new one takes
        // its place if one can start.
        worker.onerror = (event) => {
            event.preventDefault();
            worker.terminate();
            if (!member.ready) {
                stop();
                return;
            }
            for (const entry of member.held.values())
                answer(entry, { failed: 'its background worker stopped' });
            member.held.clear();
            const replacement = start();
            if (replacement !== null) {
                members[members.indexOf(member)] = replacement;
                pump();
            }
        };
        return member;
    }

    function stop() {
        if (broken)
            return;
        broken = true;
        end();
        giveup();
    }

    function end() {
        for (const member of members)
            member.worker.terminate();
        members = [];
    }

    // Hands the next files to the workers with room for them.
    function pump() {
        if (broken)
            return;
        // Once the page reads, it reads every file: a worker that starts
        // only to say so again costs the browser's time to start it.
        if (pagereads) {
            if (inpage === null)
                readinpage();
            else
                inpage.wake();
            return;
        }
        while (members.length < size && queue.length > 0) {
            const member = start();
            if (member === null)
                return;
            members.push(member);
        }
        while (queue.length > 0 && queue[0].head !== undefined) {
            let least = null;
            for (const member of members)
                if (member.held.size < depth && (least === null || member.held.size < least.held.size))
                    least = member;
            if (least === null)
                return;
            const entry = queue.shift();
            const id = nextid++;
            least.held.set(id, entry);
            least.worker.postMessage({ id, head: entry.head });
        }
    }

    // The workers go; the files they held go back to the front of the
    // queue, in their order, and the page reads them itself, as many at
    // once as it keeps instances of the command, drawing its rows between
    // them.
    async function readinpage() {
        if (inpage !== null)
            return;
        const held = members.flatMap((member) => [...member.held.values()]);
        end();
        queue = [...held, ...queue].sort((a, b) => a.index - b.index);
        const mine = (inpage = { wake: () => {}, running: 0, stop: new AbortController() });
        while (inpage === mine) {
            if (queue.length === 0 || mine.running >= mostinstances) {
                await new Promise((wake) => (mine.wake = wake));
                continue;
            }
            mine.running += 1;
            readone(queue.shift(), mine).finally(() => {
                mine.running -= 1;
                mine.wake();
            });
            // A timer for each file would wait out the browser's least
            // delay each time, some 4 ms, far longer than the run itself.
            await breathe();
        }
    }

    async function readone(entry, mine) {
        try {
            const head = await entry.headread;
            const result = await run(entry.file, {
                head,
                rest: () => rest(entry.file),
                readslice,
                signal: mine.stop.signal,
                pause: breathe,
                onprogress: (share) => progress(entry, share),
            });
            if (inpage === mine)
                answer(entry, result);
        } catch (error) {
            if (inpage === mine)
                answer(entry, { failed: String(error) });
        }
    }

    return {
        give(entries) {
            if (broken)
                return;
            for (const entry of entries.filter((e) => e.result === undefined)) {
                entry.headread = readhead(entry.file).then((head) => {
                    entry.head = head;
                    pump();
                    return head;
                });
                queue.push(entry);
            }
        },
        // Every read stops at once: the workers go, and the next files get
        // new ones.
        clear() {
            end();
            queue = [];
            if (inpage !== null) {
                const stopping = inpage;
                inpage = null;
                stopping.stop.abort();
                stopping.wake();
            }
        },
    };
}
