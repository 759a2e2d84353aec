// The workers that read the files: up to four side by side, each holding up
// to 64 files at a time, so that none waits on the page between two files
// (2,000 small files took 2.6 s after their choice with 8 held, 1.4 s with
// 64, and no less with more than 4 workers). Firefox's hold 512: with 64,
// they read their files faster than a page busy laying out its rows gave
// them more, and 2,000 small files took 239 ms, where 512 took 191; in
// Chromium 512 took 1,018 ms, where 64 took 743. A worker that
// dies holding one file fails it. One that held more may have died over any
// of them (the page hands a worker files until it hears of its end), so
// each is read again alone. Another takes its place; where no worker can
// start, the pool gives up. A worker that may not read files (WebKit, on a
// page opened from disk) stops, and the page runs the command itself,
// as many files side by side as a worker does, the command waiting on the
// file's stream as in a worker; Clear ends those runs at once, their
// streams cancelled. In every browser but WebKit's, a worker reads its
// files itself: the page hands it their Files, many in one message. In
// WebKit the page asks for the first 19 bytes of every file as it comes,
// many at once, which is the fastest read a page has there of many small
// files, and hands a worker only them; the command's first read takes
// them, and a run that reads on asks the page for the rest.
import { readhead, rest, run, slicedrest } from './command.js';
import { mostinstances } from './instances.js';

const depth = /Gecko\/[\d.]+ Firefox\//.test(navigator.userAgent) ? 512 : 64;
// The most the page's thread is held at a time by work for many files, in
// ms, before the browser has it back.
const slice = 40;
const later = () => new Promise((next) => setTimeout(next, 0));
// The most reads of Files the page's own thread has under way at once.
// WebKit sends each read to its network process down one channel, and
// thousands at once fill it: the page's thread then waits to write to it,
// with no frame drawn for up to a second (3,000 small files chosen at once,
// a third of them read whole, on two cores). 128 at a time kept frames at
// most 160 ms apart there, where 256 still let one wait a second now and
// then; on many cores they read 2,000 small files a tenth faster than all
// at once.
const mostreads = 128;

// Whether the workers read their own files: where the page's own reads
// cost it more than the workers' cost them. Blink holds the page's thread
// some 0.3 ms for each slice of a File (0.6 s for 2,000 files' first
// bytes), which four workers share between them; WebKit (Safari, and every
// browser on an iPhone) makes each read of a File by a worker wait on the
// page's thread, and slices fast on it.
const webkit = /AppleWebKit/.test(navigator.userAgent) && !/Chrome\//.test(navigator.userAgent);
const workersread = !webkit;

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
    const readers = {
        source,
        answer,
        progress,
        giveup,
        workerurl: null, // made for the first worker, not before a file comes
        size: Math.max(1, Math.min(4, navigator.hardwareConcurrency || 2)),
        members: [],
        queue: [], // files given and not yet handed to a worker, in order
        unasked: [], // the page's reads waiting to start, in order
        asking: false, // while they are being started
        reading: 0, // the page's reads under way
        broken: false,
        pagereads: false, // once a worker says it may not read files
        inpage: null, // the page's own reading, while it goes on
        nextid: 0,
    };
    return {
        give: (entries) => give(readers, entries),
        clear: () => clear(readers),
    };
}

// A file goes to a worker that reads its own files as it comes. Otherwise
// its first bytes are asked for as it comes, and it is handed to a worker
// once they are there.
function give(readers, entries) {
    if (readers.broken)
        return;
    const fresh = entries.filter((e) => e.result === undefined);
    if (workersread && !readers.pagereads) {
        readers.queue.push(...fresh);
        pump(readers);
        return;
    }
    for (const entry of fresh) {
        entry.headread = pagehead(readers, entry.file).then((head) => {
            entry.head = head;
            pump(readers);
            return head;
        });
        readers.queue.push(entry);
    }
}

// A file's first bytes, and its rest for a run that reads on, as the page's
// own thread reads them. The rest goes before the first bytes still
// waiting: its run holds a worker's place meanwhile. Neither ever fails:
// each gives the browser's refusal as its value.
const pagehead = (readers, file) => pageread(readers, () => readhead(file), false);
const pagerest = (readers, file) => pageread(readers, () => (webkit ? slicedrest : rest)(file), true);

// READ() once fewer than mostreads are under way, ahead of the reads
// waiting where FIRST.
function pageread(readers, read, first) {
    return new Promise((done) => {
        const start = () => {
            readers.reading += 1;
            const reading = read();
            const ended = () => {
                readers.reading -= 1;
                ask(readers);
            };
            reading.then(ended, ended);
            done(reading);
        };
        if (first)
            readers.unasked.unshift(start);
        else
            readers.unasked.push(start);
        ask(readers);
    });
}

// Starting reads holds the page's thread (some 0.5 ms a file in Blink,
// where 3,000 files chosen at once froze the page for 1.5 s), so they
// start a slice at a time, the browser drawing and taking clicks between.
async function ask(readers) {
    if (readers.asking)
        return;
    readers.asking = true;
    while (readers.unasked.length > 0 && readers.reading < mostreads) {
        const until = performance.now() + slice;
        while (readers.unasked.length > 0 && readers.reading < mostreads && performance.now() < until)
            readers.unasked.shift()();
        await later();
    }
    readers.asking = false;
}

// Every read stops at once: the workers go, and the next files get new
// ones.
function clear(readers) {
    end(readers);
    readers.queue = [];
    readers.unasked = [];
    if (readers.inpage !== null) {
        const stopping = readers.inpage;
        readers.inpage = null;
        stopping.stop.abort();
        stopping.wake();
    }
}

// A new worker, as a member of the pool with the files it holds by their
// ids, or null where none can start.
function start(readers) {
    let worker;
    try {
        readers.workerurl ??= URL.createObjectURL(new Blob([readers.source], { type: 'text/javascript' }));
        worker = new Worker(readers.workerurl);
    } catch {
        return null;
    }
    const member = { worker, ready: false, held: new Map() };
    worker.onmessage = ({ data }) => {
        if (data.batch === undefined) {
            heard(readers, member, data);
            return;
        }
        for (const message of data.batch)
            heard(readers, member, message);
    };
    worker.onerror = (event) => crashed(readers, member, event);
    return member;
}

// A worker's message: its first says whether it may read files; each
// other names a file it holds, with its progress, its ask for the rest of
// the file, or its answer.
function heard(readers, member, data) {
    if (data.ready) {
        member.ready = true;
        if (!data.reads) {
            readers.pagereads = true;
            readinpage(readers);
        }
        return;
    }
    const entry = member.held.get(data.id);
    if (entry === undefined)
        return;
    if (data.progress !== undefined) {
        readers.progress(entry, data.progress);
        return;
    }
    if (data.wants) {
        pagerest(readers, entry.file).then((told) => {
            member.worker.postMessage({ id: data.id, rest: told }, told.whole === undefined ? [] : [told.whole.buffer]);
        });
        return;
    }
    member.held.delete(data.id);
    readers.answer(entry, data);
    pump(readers);
}

// A worker that never started cannot run here at all. One that worked and
// then died over the one file it held fails it; the files it held beside
// others go back to the front of the queue, each to be read alone, and a
// new worker takes its place if one can start. Where none can, they fail
// with it.
function crashed(readers, member, event) {
    event.preventDefault();
    member.worker.terminate();
    if (!member.ready) {
        stop(readers);
        return;
    }
    const held = [...member.held.values()];
    member.held.clear();
    const replacement = start(readers);
    if (held.length === 1 || replacement === null) {
        for (const entry of held)
            readers.answer(entry, { failed: 'its background worker stopped' });
    } else {
        for (const entry of held)
            entry.alone = true;
        readers.queue.unshift(...held.sort((a, b) => a.index - b.index));
    }
    if (replacement === null) {
        stop(readers);
        return;
    }
    readers.members[readers.members.indexOf(member)] = replacement;
    pump(readers);
}

function stop(readers) {
    if (readers.broken)
        return;
    readers.broken = true;
    end(readers);
    readers.unasked = [];
    readers.giveup();
}

function end(readers) {
    for (const member of readers.members)
        member.worker.terminate();
    readers.members = [];
}

// Hands the next files to the workers with room for them.
function pump(readers) {
    if (readers.broken)
        return;
    // Once the page reads, it reads every file: a worker that starts only
    // to say so again costs the browser's time to start it.
    if (readers.pagereads) {
        if (readers.inpage === null)
            readinpage(readers);
        else
            readers.inpage.wake();
        return;
    }
    // A worker for each file waiting, up to the pool's size: each costs
    // memory (some 3.5 MiB in WebKit), which three idle beside one long
    // file held for nothing.
    const { members, queue } = readers;
    while (members.length < Math.min(readers.size, queue.length)) {
        const member = start(readers);
        if (member === null) {
            stop(readers);
            return;
        }
        members.push(member);
    }
    const handed = new Map(); // each worker's files, in one message
    while (queue.length > 0 && (workersread || queue[0].head !== undefined)) {
        // A file read again after a crash goes to a worker that holds none.
        const least = queue[0].alone ? members.find((member) => member.held.size === 0) ?? null : leastheld(members);
        if (least === null)
            break;
        const entry = queue.shift();
        const id = readers.nextid++;
        least.held.set(id, entry);
        if (workersread) {
            if (!handed.has(least))
                handed.set(least, []);
            handed.get(least).push({ id, file: entry.file });
        } else {
            least.worker.postMessage({ id, head: entry.head });
        }
    }
    for (const [member, files] of handed)
        member.worker.postMessage({ files });
}

// The worker that holds the fewest files, of those with room for one more.
function leastheld(members) {
    let least = null;
    for (const member of members)
        if (member.held.size < depth && (least === null || member.held.size < least.held.size))
            least = member;
    return least;
}

// The workers go; the files they held go back to the front of the queue,
// in their order, and the page reads them itself, as many at once as it
// keeps instances of the command, drawing its rows between them.
async function readinpage(readers) {
    if (readers.inpage !== null)
        return;
    const held = readers.members.flatMap((member) => [...member.held.values()]);
    end(readers);
    readers.queue = [...held, ...readers.queue].sort((a, b) => a.index - b.index);
    const mine = (readers.inpage = { wake: () => {}, running: 0, stop: new AbortController() });
    while (readers.inpage === mine) {
        if (readers.queue.length === 0 || mine.running >= mostinstances) {
            await new Promise((wake) => (mine.wake = wake));
            continue;
        }
        mine.running += 1;
        readone(readers, readers.queue.shift(), mine).finally(() => {
            mine.running -= 1;
            mine.wake();
        });
        // A timer for each file would wait out the browser's least delay
        // each time, some 4 ms, far longer than the run itself.
        await breathe();
    }
}

// One file read on the page's own thread, answered unless Clear came
// meanwhile.
async function readone(readers, entry, mine) {
    try {
        const head = await (entry.headread ??= pagehead(readers, entry.file));
        const result = await run(entry.file, {
            head,
            rest: () => pagerest(readers, entry.file),
            readslice,
            signal: mine.stop.signal,
            pause: breathe,
            onprogress: (share) => readers.progress(entry, share),
        });
        if (readers.inpage === mine)
            readers.answer(entry, result);
    } catch (error) {
        if (readers.inpage === mine)
            readers.answer(entry, { failed: String(error) });
    }
}
