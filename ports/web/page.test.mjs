// Tests the built page in the three engines players' browsers are built on
// (Blink, Gecko and WebKit), each opened from disk and from a local web
// server, as a player or a host meets it:
// - chosen files give the rows, years, words and colours the native command
//   gives with /h, in the order they came, and the summary; a single-year
//   file is read no further than byte 18;
// - runs of 40 MiB and past 2 GiB are read to their end through one stream
//   of each, with their progress; a stream that ends early, and a file
//   changed, grown or removed while it is read, are failed reads, never a
//   last year; a read the browser refuses keeps its reason;
// - the headings sort by name and by year, by mouse and keyboard, and a row
//   that comes later goes to its place; Save as CSV gives the table as
//   sorted, with every name kept as text, never as a formula; names are
//   shown as text, isolated; no sideways scrolling from 320 px up; Save as
//   CSV and Clear keep their place while rows come in, and Save works while
//   a file is read; on a phone's screen, a row far below it is still found
//   by the browser's search;
// - dropped files and folders, anywhere on the page: a folder by its
//   entries or by its handle, in the order of its paths and in its place,
//   and one the browser will not list gets a row that says so, as does a
//   file of it that the browser will not hand over;
// - Clear empties the table and ends every read at once; files waiting at
//   Clear are never read; a file whose first bytes the browser refuses, a
//   run changed after its choice, a run that fails and a worker that
//   crashes each get their row and hold up no other, and a file handed to a
//   worker crashing over another is read again; a page whose worker cannot
//   start says so once, with no row left waiting; files read after runs of
//   every kind are read as when read first;
// - while a 1 GiB run or a thousand files are read, frames keep coming, as
//   often as on a bare page reading the same file; every run starts in an
//   instance of the command put back as it was;
// - the keyboard; axe-core; the page's strict policy; an older browser.
// What only Playwright can do (choose a folder, a touch screen, the dark
// scheme, a download, the file chooser, a page's workers and requests) is
// tried in Blink alone, each case marked with its reason. Then, in Blink, it
// saves the port README's pictures, page.png and page-phone.png, into
// PICTURES. Each case has a time bound.
// usage: node page.test.mjs PAGE.html KALVEX PICTURES [ENGINE...]   (blink, gecko, webkit; all three if none)
// KALVEX_CASES, where set, is a regular expression: only the cases whose
// names it matches run, and no pictures are taken.
import assert from 'node:assert/strict';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { engines } from './engines.mjs';
import { header, rowsnow, says, servepage, sparserun, tally, waitrows, yearcell } from './harness.mjs';

const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const [page, kalvex, pictures, ...asked] = process.argv.slice(2);
const chosen = asked.length > 0 ? asked : Object.keys(engines);
const casefilter = process.env.KALVEX_CASES ? new RegExp(process.env.KALVEX_CASES) : null;
setTimeout(() => {
    console.error('page test: no end within 1,500 s');
    process.exit(1);
}, 1_500_000).unref();

const dir = mkdtempSync(join(tmpdir(), 'kalvex-page-'));
const files = {
    'game.m1': [...header(37, 0, 0), ...new Array(100).fill(0x1a), 2, 0, 37, 0],
    'game.h1': [...header(0, 0, 4), 1, ...new Array(300).fill(0x0d), 2, 0, 37, 0],
    'ten.m1': header(37, 0, 0).slice(0, 10),
    'empty.m2': [],
    'zeros.m1': new Array(19).fill(0),
    'notes.txt': [...Buffer.from('These are my notes about the game, not a Stars! file.\n')],
    'Spiel-Übersicht ☃.m1': [...header(10, 0, 0), 0],
    'a&b (it\'s)=1.m1': [...header(11, 0, 0), 0],
    'a<b>&c.m1': [...header(12, 0, 0), 0],
    'newer.m1': [...header(38, 0, 0), 0],
    // 2400 + 0x76A0 is 32768, which 16 bits hold as -32768.
    'negative.m1': [...header(0xa0, 0x76, 0), 0],
};
// The word each of them must get, and its colour in the light scheme.
const words = {
    'game.m1': 'Year read', 'game.h1': 'Year read', 'ten.m1': 'Not a Stars! file', 'empty.m2': 'Not a Stars! file',
    'zeros.m1': 'Year read', 'notes.txt': 'Year read', 'Spiel-Übersicht ☃.m1': 'Year read', 'a&b (it\'s)=1.m1': 'Year read',
    'a<b>&c.m1': 'Year read', 'newer.m1': 'Year read', 'negative.m1': 'Year read',
};
const colours = { ok: 'rgb(23, 107, 44)', bad: 'rgb(161, 26, 26)' };
for (const [name, bytes] of Object.entries(files))
    writeFileSync(join(dir, name), Buffer.from(bytes));
// Two folders of turns. In mixed/, the file a.m1 and the folder a/ come in
// one order by their paths and in the other by their names.
const folders = {
    turns: { 'turns/b.m2': [...header(11, 0, 0), 0], 'turns/a.m1': [...header(12, 0, 0), 0], 'turns/later/c.h1': [...header(13, 0, 4), 0, 20, 0] },
    mixed: { 'mixed/b.m1': [...header(14, 0, 0), 0], 'mixed/a/x.m1': [...header(14, 0, 0), 0], 'mixed/a.m1': [...header(14, 0, 0), 0] },
};
const bypath = { turns: ['turns/a.m1', 'turns/b.m2', 'turns/later/c.h1'], mixed: ['mixed/a.m1', 'mixed/a/x.m1', 'mixed/b.m1'] };
for (const tree of Object.values(folders))
    for (const [name, bytes] of Object.entries(tree)) {
        mkdirSync(join(dir, name, '..'), { recursive: true });
        writeFileSync(join(dir, name), Buffer.from(bytes));
    }
const sparse = (name, size, last) => sparserun(join(dir, name), size, last);
const longsize = 40 * 1024 * 1024 + 3;
const long = sparse('long.h1', longsize, 38);
const gib = sparse('gib.h1', 2 ** 30 + 21, 39);
// Past 2 GiB, where a 32-bit offset would go wrong.
const hugesize = 2 ** 31 + 2 ** 20 + 5;
const huge = sparse('huge.h1', hugesize, 37);
const path = (name) => join(dir, name);
const longname = `${'TurnOfTheGreatGalacticWar'.repeat(8)}.m1`;
writeFileSync(path(longname), Buffer.from(files['game.m1']));
// Many small files, each a single year, as a host's folder of turns holds.
const many = Array.from({ length: 1000 }, (_, i) => path(`many-${String(i).padStart(4, '0')}.m1`));
for (const name of many)
    writeFileSync(name, Buffer.from([...header(37, 0, 0), ...new Array(201).fill(7)]));
// Runs of years whose whole reads come one at a time, 4 ms apart.
const pacesize = 333;
const paced = Array.from({ length: 800 }, (_, i) => path(`paced-${String(i).padStart(4, '0')}.m1`));
for (const name of paced)
    writeFileSync(name, Buffer.from([...header(0, 0, 4), ...new Array(pacesize - 20).fill(7), 37, 0]));
// A crowd of small files chosen at once, a run of years every third, as a
// game's folder holds.
const crowd = Array.from({ length: 3000 }, (_, i) => path(`crowd-${String(i).padStart(4, '0')}.m${(i % 16) + 1}`));
crowd.forEach((name, i) => writeFileSync(name, Buffer.from(files[i % 3 === 0 ? 'game.h1' : 'game.m1'])));
// The same crowd as a folder to drop.
folders.crowd = Object.fromEntries(crowd.map((name, i) => [`crowd/${basename(name)}`, files[i % 3 === 0 ? 'game.h1' : 'game.m1']]));
// A folder one of whose files the browser refuses to hand over, dropped.
mkdirSync(path('refusing'));
folders.refusing = { 'refusing/a.m1': [...header(15, 0, 0), 0], 'refusing/b.m1': 'refused', 'refusing/c.h1': [...header(16, 0, 4), 0, 17, 0] };
for (const name of ['refusing/a.m1', 'refusing/c.h1'])
    writeFileSync(path(name), Buffer.from(folders.refusing[name]));

// The row the page must show: the native command's sentence, its years,
// and the word for it.
function rowof(name) {
    const text = says(kalvex, path(name));
    const year = yearcell(text);
    const word = year !== '' ? 'Year read' : text === 'File is not a Stars! data file.' ? 'Not a Stars! file' : 'Cannot be read';
    return [name, year, word, text];
}

// The page, and the pages made from it for the cases that need a browser
// without something: a policy that lets no worker start, and a browser
// without what older ones lack, taken away in the page and in its workers
// before the page's own script runs (the page's script is allowed inline).
const html = readFileSync(resolve(page), 'utf8');
function without(names) {
    const take = `for (const name of ${JSON.stringify(names)}) { const [owner, property] = name.split('.'); delete globalThis[owner][property]; }`;
    return `{${take}
        const RealBlob = window.Blob;
        window.Blob = class extends RealBlob {
            constructor(parts, options) {
                super(options?.type === 'text/javascript' ? [${JSON.stringify(`{${take}}`)}, ...parts] : parts, options);
            }
        };}`;
}
// The bare page reads each file chosen through its stream on its own
// thread and draws nothing: the engine's own frames while a file is read,
// which a bound on the page's frames holds against.
const bare = `<!doctype html><html lang="en"><meta charset="utf-8"><title>bare</title><input type="file" id="files" multiple>
<script>
window.bareread = 0;
document.getElementById('files').addEventListener('change', async (event) => {
    for (const file of event.target.files) {
        const reader = file.stream().getReader();
        for (let part = await reader.read(); !part.done; part = await reader.read())
            window.bareread += part.value.length;
    }
});
</script>`;
// The bare input adds a row for each file chosen or dropped (a folder by
// its entries) and reads none: the engine's own frames while it takes a
// crowd of files.
const barerows = `<!doctype html><html lang="en"><meta charset="utf-8"><title>bare</title><input type="file" id="files" multiple>
<table><tbody id="rows"></tbody></table>
<script>
const row = (name) => document.getElementById('rows').insertRow().insertCell().textContent = name;
document.getElementById('files').addEventListener('change', (event) => {
    for (const file of event.target.files)
        row(file.name);
});
const walk = async (entry) => {
    if (entry.isFile) {
        row((await new Promise((ok, fail) => entry.file(ok, fail))).name);
        return;
    }
    const reader = entry.createReader();
    for (let batch; (batch = await new Promise((ok, fail) => reader.readEntries(ok, fail))).length > 0;)
        for (const child of batch)
            await walk(child);
};
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => {
    event.preventDefault();
    for (const item of [...event.dataTransfer.items])
        walk(item.webkitGetAsEntry());
});
</script>`;
const variants = {
    'bare.html': bare,
    'barerows.html': barerows,
    'noworkers.html': html.replace('worker-src blob:', "worker-src 'none'"),
    'older.html': html.replace('<script', `<script>${without(['Uint8Array.fromBase64', 'WebAssembly.Suspending', 'WebAssembly.promising'])}</script><script`),
    // One core, so one worker.
    'oneworker.html': html.replace('<script', '<script>Object.defineProperty(navigator, \'hardwareConcurrency\', { value: 1 });</script><script'),
};
assert.notEqual(variants['noworkers.html'], html, 'the page\'s policy names worker-src blob:');
for (const [name, text] of Object.entries(variants))
    writeFileSync(path(name), text);
const server = await servepage(html, (request, response) => {
    const name = request.url.slice(1);
    if (variants[name] === undefined)
        return false;
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(variants[name]);
    return true;
});
const places = {
    disk: pathToFileURL(resolve(page)).href,
    server: `${server.origin}/kalvex.html`,
};
const variantat = (place, name) => (place === 'disk' ? pathToFileURL(path(name)).href : `${server.origin}/${name}`);

const clear = async (b) => {
    if (await b.evaluate('!document.getElementById("results").hidden'))
        await b.click('#clear');
};
const text = (b, id) => b.evaluate(`document.getElementById(${JSON.stringify(id)}).textContent`);
const pause = (ms) => new Promise((wake) => setTimeout(wake, ms));

const picked = Object.keys(files);
// Turns numbered past 9, for the sorting.
for (const turn of [9, 10])
    writeFileSync(path(`turn${turn}.m1`), Buffer.from([...header(turn, 0, 0), 0]));
const sortable = [...picked, 'turn10.m1', 'turn9.m1'];
// Files of 30 years, a run of them beside, for a long summary.
const years = Array.from({ length: 30 }, (_, i) => path(`year-${String(i).padStart(2, '0')}.m1`));
years.forEach((name, i) => writeFileSync(name, Buffer.from([...header(i, 0, 0), 0])));
// What Save as CSV offers, as its bytes decode: the page's link is caught
// before the browser downloads it.
async function savedcsv(b) {
    await b.evaluate(`(() => {
        HTMLAnchorElement.prototype.click = function () {
            window.savedcsv = fetch(this.href).then((response) => response.arrayBuffer()).then((bytes) => [...new Uint8Array(bytes)]);
        };
        return true;
    })()`);
    await b.click('#save');
    return new TextDecoder('utf-8', { ignoreBOM: true }).decode(new Uint8Array(await b.evaluate('window.savedcsv')));
}

// WebKit lets no worker of a page opened from disk read a file, so the page
// reads files itself there.
const inpage = (b, place) => b.name === 'WebKit' && place === 'disk';

const refusedrow = (name) => [name, '', 'Cannot be read', 'This browser did not let the page read this file (NotReadableError).'];

// The test's eyes on reads, put into the page and into its workers: every
// slice, whole read and stream of a blob, as [its size, how, ...its
// arguments], in self.reads; a stream of a file of CUTSIZE bytes ends
// after its first chunk, and one of SHORTSIZE bytes one byte before its
// file does; one of GATESIZES bytes waits after its first chunk
// until self.openstreamgate() (and calls self.ongated() then), ends a
// chunk where the file ended when it was chosen, as a browser may, and
// self.streamcancelled says whether it was cancelled; one of SLOWSIZE
// bytes comes at 1 MiB a second, as from a slow disk, and a whole read of
// one of PACESIZE bytes comes 4 ms after the one before it in its thread.
// Each instance of
// the command is watched too: self.unreset counts the runs that started in
// an instance whose memory or stack pointer were not as before its first.
const cutsize = 4 * 1024 * 1024 + 7;
const shortsize = 4 * 1024 * 1024 + 9;
// The command reads a run's first 19 bytes, then 256 KiB at a time: the
// second size is where one of its reads ends.
const gatesizes = [24 * 1024 * 1024 + 11, 19 + 64 * 256 * 1024];
const [gatesize, readendsize] = gatesizes;
const slowsize = 32 * 1024 * 1024 + 13;
function watchreads(cutsize, shortsize, gatesizes, slowsize, pacesize) {
    self.reads = [];
    const proto = Blob.prototype;
    const { slice, arrayBuffer, stream } = proto;
    proto.slice = function (...args) {
        self.reads.push([this.size, 'slice', ...args]);
        return slice.apply(this, args);
    };
    let paced = Promise.resolve();
    proto.arrayBuffer = function () {
        self.reads.push([this.size, 'whole']);
        if (this.size !== pacesize)
            return arrayBuffer.call(this);
        paced = paced.then(() => new Promise((wake) => setTimeout(wake, 4)));
        return paced.then(() => arrayBuffer.call(this));
    };
    // Streams of bytes where the browser's own File streams are (all but
    // WebKit), so that a reader into a buffer of its own takes them too.
    const kind = typeof ReadableByteStreamController === 'function' ? { type: 'bytes' } : {};
    const close = (controller) => {
        controller.close();
        controller.byobRequest?.respond(0);
    };
    self.streamgate = new Promise((open) => (self.openstreamgate = open));
    self.streamcancelled = false;
    proto.stream = function () {
        self.reads.push([this.size, 'stream']);
        const whole = stream.call(this);
        const size = this.size;
        if (size === shortsize) {
            const reader = whole.getReader();
            let at = 0;
            return new ReadableStream({
                ...kind,
                async pull(controller) {
                    const { done, value } = await reader.read();
                    const part = done ? 0 : Math.min(value.length, size - 1 - at);
                    at += part;
                    if (part > 0)
                        controller.enqueue(value.subarray(0, part));
                    if (done || at === size - 1)
                        close(controller);
                },
                cancel: (reason) => reader.cancel(reason),
            });
        }
        // The slow run's stream is of chunks only, as an older browser's
        // is, which no reader into a buffer of its own takes.
        if (size === slowsize) {
            const reader = whole.getReader();
            return new ReadableStream({
                async pull(controller) {
                    const { done, value } = await reader.read();
                    if (done) {
                        controller.close();
                        return;
                    }
                    await new Promise((wake) => setTimeout(wake, value.length / 1024));
                    controller.enqueue(value);
                },
                cancel: (reason) => reader.cancel(reason),
            });
        }
        if (size !== cutsize && !gatesizes.includes(size))
            return whole;
        const reader = whole.getReader();
        let given = false;
        let gated = false;
        let at = 0;
        let after = null;
        return new ReadableStream({
            ...kind,
            async pull(controller) {
                if (given && size !== cutsize && !gated) {
                    gated = true;
                    self.ongated();
                    await self.streamgate;
                }
                const { done, value } = after !== null ? { done: false, value: after } : await reader.read();
                after = null;
                if (done || (given && size === cutsize)) {
                    close(controller);
                } else {
                    given = true;
                    const part = at < size && at + value.length > size ? size - at : value.length;
                    if (part < value.length)
                        after = value.subarray(part);
                    at += part;
                    // A stream of bytes takes the chunk's buffer, which
                    // the part after it shares.
                    controller.enqueue(value.slice(0, part));
                }
            },
            cancel(reason) {
                self.streamcancelled = true;
                return reader.cancel(reason);
            },
        });
    };
    self.unreset = 0;
    const Instance = WebAssembly.Instance;
    const exportsof = Object.getOwnPropertyDescriptor(Instance.prototype, 'exports').get;
    const watched = new WeakMap();
    WebAssembly.Instance = class extends Instance {
        get exports() {
            if (!watched.has(this)) {
                const real = exportsof.call(this);
                const first = new Uint32Array(real.memory.buffer.slice(0));
                const stack = real.__stack_pointer.value;
                watched.set(this, { ...real, _start() {
                    if (real.asyncify_get_state() === 0) {
                        const now = new Uint32Array(real.memory.buffer);
                        let same = real.__stack_pointer.value === stack;
                        for (let i = 0; same && i < now.length; ++i)
                            same = now[i] === (first[i] ?? 0);
                        self.unreset += same ? 0 : 1;
                    }
                    return real._start();
                } });
            }
            return watched.get(this);
        }
    };
}
// The reads of the blobs of SIZE bytes, in the page and in its workers,
// which tell theirs with each message they send, as its field watched.
const readsof = async (b, size) => (await b.evaluate('window.reads')).filter(([of]) => of === size);

// Code put into the workers' script, ahead of it, from now on: the page
// makes its workers' script when its first file comes. It sees the first
// bytes of each file the page sends, where a mark the command does not
// read says what to do (or, where a worker reads its own files, the
// file's name): crash.m1's crashes the worker, and fail.m1's makes the
// command's run fail inside it. hold.m1's is kept from the command,
// unanswered, and the worker crashes as the next file reaches it, before
// that file's run starts; handed to a worker again, hold.m1 crashes it at
// once. lastword.m1's crashes the worker in the turn it answers it, after
// the answer. It also counts the workers made and ended, and watches reads.
const crashmark = 0xc1;
const failmark = 0xf1;
const holdmark = 0xc2;
const lastwordmark = 0xc3;
function marked(mark) {
    const bytes = [...files['game.m1']];
    bytes[6] = mark;
    return Buffer.from(bytes);
}
const plant = `(() => {
    const planted = ${JSON.stringify(`(${watchreads})(${cutsize}, ${shortsize}, ${JSON.stringify(gatesizes)}, ${slowsize}, ${pacesize});
    // The shim decodes the name the command opens, halfway into its run.
    const failnext = () => {
        const real = TextDecoder.prototype.decode;
        TextDecoder.prototype.decode = function () {
            TextDecoder.prototype.decode = real;
            throw new Error('a failure, planted by the test');
        };
    };
    // Where the worker reads its own files, the marks go by their names:
    // a fail file's run fails once its first bytes are read, and crash.m1
    // (with any file after it) is taken out of what the worker is handed,
    // which crashes once it has answered every file handed to it before.
    const unanswered = new Set();
    let crashafter = null;
    let holding = false;
    // Armed, the crash comes as the worker next sets a timer, which it
    // does to send an answer it has just given.
    let lastword = false;
    const timer = self.setTimeout.bind(self);
    self.setTimeout = (...args) => {
        const made = timer(...args);
        if (lastword) {
            lastword = false;
            queueMicrotask(() => { throw new Error('a crash, planted by the test'); });
        }
        return made;
    };
    const crashwhendone = () => {
        if (crashafter === null || [...crashafter].some((id) => unanswered.has(id)))
            return;
        crashafter = null;
        setTimeout(() => { throw new Error('a crash, planted by the test'); });
    };
    const slice = Blob.prototype.slice;
    Blob.prototype.slice = function (...args) {
        const part = slice.apply(this, args);
        const name = this.name ?? '';
        if (args[0] === 0 && (name === 'fail.m1' || name.startsWith('fail-'))) {
            const read = part.arrayBuffer;
            part.arrayBuffer = () => read.call(part).then((bytes) => { failnext(); return bytes; });
        }
        return part;
    };
    const post = self.postMessage.bind(self);
    self.postMessage = (data, ...more) => {
        for (const { id, progress } of data?.batch ?? [])
            if (progress === undefined)
                unanswered.delete(id);
        const unreset = self.unreset;
        self.unreset = 0;
        post({ ...data, watched: self.reads.splice(0), unreset }, ...more);
        crashwhendone();
    };
    self.ongated = () => self.postMessage({ gated: true });
    self.addEventListener('message', (event) => {
        const { data } = event;
        if (data?.opengate) {
            event.stopImmediatePropagation();
            self.openstreamgate();
            return;
        }
        const files = data?.files;
        if (data?.crashnow || (holding && (files !== undefined || data?.head !== undefined))) {
            event.stopImmediatePropagation();
            throw new Error('a crash, planted by the test');
        }
        lastword ||= files?.some(({ file }) => file.name === 'lastword.m1') || data?.head?.[6] === ${lastwordmark};
        const held = files?.findIndex(({ file }) => file.name === 'hold.m1') ?? -1;
        if (held >= 0 || data?.head?.[6] === ${holdmark}) {
            holding = true;
            if (held >= 0)
                files.splice(held, 1);
            else
                event.stopImmediatePropagation();
            self.postMessage({ holding: true });
        }
        if (files !== undefined) {
            const at = files.findIndex(({ file }) => file.name === 'crash.m1');
            for (const { id } of at < 0 ? files : files.slice(0, at))
                unanswered.add(id);
            if (at >= 0) {
                files.splice(at);
                crashafter = new Set(unanswered);
                crashwhendone();
            }
        }
        const mark = data?.head?.[6];
        if (mark === ${crashmark})
            throw new Error('a crash, planted by the test');
        if (mark === ${failmark})
            failnext();
    });`)};
    (${watchreads})(${cutsize}, ${shortsize}, ${JSON.stringify(gatesizes)}, ${slowsize}, ${pacesize});
    self.ongated = () => { window.streamgated = true; };
    window.streamgated = false;
    window.openstreams = () => {
        self.openstreamgate();
        for (const worker of window.workers)
            worker.postMessage({ opengate: true });
        return true;
    };
    const RealBlob = window.Blob;
    window.Blob = class extends RealBlob {
        constructor(parts, options) {
            super(options?.type === 'text/javascript' ? [planted, ...parts] : parts, options);
        }
    };
    window.workersmade = 0;
    window.workersended = 0;
    window.workers = [];
    window.holding = false;
    let holdhanded = 0;
    const RealWorker = window.Worker;
    window.Worker = class extends RealWorker {
        constructor(...args) {
            super(...args);
            window.workersmade += 1;
            window.workers.push(this);
            this.addEventListener('message', ({ data }) => {
                window.reads.push(...(data?.watched ?? []));
                window.unreset += data?.unreset ?? 0;
                window.streamgated ||= data?.gated === true;
                window.holding ||= data?.holding === true;
            });
        }
        postMessage(data, ...more) {
            const holds = (data?.files ?? []).some(({ file }) => file.name === 'hold.m1') || data?.head?.[6] === ${holdmark};
            super.postMessage(holds && holdhanded++ > 0 ? { ...data, crashnow: true } : data, ...more);
        }
        terminate() {
            window.workersended += 1;
            super.terminate();
        }
    };
    return true;
})()`;
for (const name of ['gate.m1', 'refused.m1'])
    writeFileSync(path(name), Buffer.from(files['game.m1']));
// Past 64 KiB, the page hands the command no bytes of its own: with its
// first bytes refused, its first read of 19 bytes is a read of the File.
writeFileSync(path('refused.h1'), Buffer.from([...header(0, 0, 4), 1, ...new Array(100_000).fill(0x0d), 37, 0]));
writeFileSync(path('gate.h1'), Buffer.from(files['game.h1']));
writeFileSync(path('crash.m1'), marked(crashmark));
writeFileSync(path('hold.m1'), marked(holdmark));
writeFileSync(path('lastword.m1'), marked(lastwordmark));
writeFileSync(path('fail.m1'), marked(failmark));
// A run longer than the command's scan buffer fills all of it.
const wide = path('wide.h1');
writeFileSync(wide, Buffer.from([...header(0, 0, 4), 1, ...new Array(300_000).fill(0x0d), 37, 0]));
// Each worker keeps its instances of the command for all its runs, and a run
// that fails halfway leaves its stack behind: some 230 such runs in one
// instance used up the command's stack, unless each run starts afresh.
const failing = Array.from({ length: 1200 }, (_, i) => path(`fail-${String(i).padStart(4, '0')}.m1`));
for (const name of failing)
    writeFileSync(name, marked(failmark));
// A run whose stream the plant above ends after its first chunk.
const cut = sparse('cut.h1', cutsize, 37);
const slow = sparse('slow.h1', slowsize, 37);
const short = sparse('short.h1', shortsize, 37);

// Code put into the page and, ahead of their script, into the workers it
// makes from then on: in every engine but WebKit the workers read their
// files themselves, and what the test does to reads must reach theirs too.
// FN takes no arguments and works in either; the first use also makes
// each worker's count of first bytes read reach window.headsread, and
// window.opengate() open the gate of every worker too.
const inboth = (fn) => `(() => {
    // The page's own Blob, where the first use put another in its place.
    window.realblob ??= window.Blob;
    ((Blob) => (${fn})())(window.realblob);
    if (window.workerplants === undefined) {
        window.workerplants = [];
        const RealBlob = window.realblob;
        window.Blob = class extends RealBlob {
            constructor(parts, options) {
                super(options?.type === 'text/javascript' ? [...window.workerplants, ...parts] : parts, options);
            }
        };
        const gated = [];
        const RealWorker = window.Worker;
        window.Worker = class extends RealWorker {
            constructor(...args) {
                super(...args);
                gated.push(this);
                this.addEventListener('message', ({ data }) => { window.headsread += data?.headsread ?? 0; });
            }
        };
        const opengate = window.opengate;
        window.opengate = () => {
            opengate();
            for (const worker of gated)
                worker.postMessage({ opengate: true });
            return true;
        };
    }
    window.workerplants.push(${JSON.stringify(`(${fn})();`)});
    return true;
})()`;

// Workers that may not read files, as in WebKit on a page opened from disk:
// the page then reads every file itself.
const noreads = inboth(function noreads() {
    if (typeof document === 'undefined')
        self.FileReaderSync = class { readAsArrayBuffer() { throw new DOMException('refused by the test', 'NotReadableError'); } };
});

// The first bytes of gate.m1, and the whole of gate.h1 (read whole, or as
// a slice past its first bytes, as WebKit's page reads a run's rest), come
// only when the test opens the gate; the first bytes of refused.m1 and
// refused.h1 are refused, as a browser may refuse them. self.headsread
// counts the first bytes read, which a worker tells the page.
function gatereads() {
    const inworker = typeof document === 'undefined';
    const slice = Blob.prototype.slice;
    self.headsread = 0;
    let open;
    const opened = new Promise((done) => (open = done));
    self.opengate = () => { open(); return true; };
    self.gateopened = opened;
    const counted = inworker ? () => self.postMessage({ headsread: 1 }) : () => { self.headsread += 1; };
    const read = Blob.prototype.arrayBuffer;
    Blob.prototype.slice = function (...args) {
        const part = slice.apply(this, args);
        const head = args[0] === 0 && args[1] === 19;
        if (this.name === 'gate.m1' || (this.name === 'gate.h1' && !head))
            part.arrayBuffer = () => opened.then(() => read.call(part));
        else if ((this.name === 'refused.m1' || this.name === 'refused.h1') && head)
            part.arrayBuffer = () => Promise.reject(new DOMException('refused by the test', 'NotReadableError'));
        else
            part.arrayBuffer = () => read.call(part).then((bytes) => { counted(); return bytes; });
        return part;
    };
    Blob.prototype.arrayBuffer = function () {
        return this.name === 'gate.h1' ? opened.then(() => read.call(this)) : read.call(this);
    };
    if (inworker) {
        self.addEventListener('message', (event) => {
            if (event.data?.opengate) {
                event.stopImmediatePropagation();
                open();
            }
        });
    }
}
// Where the page reads the first bytes, every file waits behind gate.m1's,
// as behind a slow disk.
const gate = inboth(gatereads);

// After the gate: every whole read of a file waits behind it too.
const gatewhole = inboth(function gatewholereads() {
    const whole = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = function () { return self.gateopened.then(() => whole.call(this)); };
    // And a slice past the first bytes, as WebKit's page reads a small
    // run's rest.
    const slice = Blob.prototype.slice;
    Blob.prototype.slice = function (...args) {
        const part = slice.apply(this, args);
        if (args[0] !== 0 || args[1] !== 19) {
            const read = part.arrayBuffer;
            part.arrayBuffer = () => self.gateopened.then(() => read.call(part));
        }
        return part;
    };
});

// A run of years as chosen, and as it is changed after its choice: the
// rest grows, all is replaced by a run of the same size, or the rest is cut.
const aschosen = [...header(0, 0, 4), 1, ...new Array(100).fill(0), 37, 0];
const changes = {
    'grown.h1': [...aschosen, 9, 0],
    'replaced.h1': [...header(5, 0, 4), 1, ...new Array(100).fill(0), 38, 0],
    'shrunk.h1': [...header(0, 0, 4), 1, 0, 38, 0],
};
// A run of years of SIZE bytes changed while it is read, with its time
// of change kept or moved a minute on, as a later turn would, or removed:
// CHANGE(path) changes it on disk, and the row says EXPECTED.
const rewrite = (path, at, bytes) => {
    const fd = openSync(path, 'r+');
    try {
        writeSync(fd, Buffer.from(bytes), 0, bytes.length, at);
    } finally {
        closeSync(fd);
    }
};
const movedon = (file) => utimesSync(file, new Date(), new Date(Date.now() + 60_000));
const changedorrefused = /^(This file changed after it was chosen\. Choose it again to read it as it is now\.|This browser did not let the page read this file \(.+\)\.)$/;
const refusedfor = /^This browser did not let the page read this file \(.+\)\.$/;
const duringread = [
    ['its first bytes and its last two rewritten, its time of change kept', gatesize, (file) => {
        const { atime, mtime } = statSync(file);
        rewrite(file, 0, [...header(9, 0, 4), 1]);
        rewrite(file, gatesize - 2, [207, 0]);
        utimesSync(file, atime, mtime);
    }, changedorrefused],
    ['its first bytes and its last two rewritten, its time of change moved on', gatesize, (file) => {
        rewrite(file, 0, [...header(9, 0, 4), 1]);
        rewrite(file, gatesize - 2, [207, 0]);
        movedon(file);
    }, changedorrefused],
    ['grown by a later year', gatesize, (file) => {
        rewrite(file, gatesize, [0, 0, 39, 0]);
        movedon(file);
    }, changedorrefused],
    ['grown by a later year past the end of one of the command\'s reads', readendsize, (file) => {
        rewrite(file, readendsize, [0, 0, 39, 0]);
        movedon(file);
    }, changedorrefused],
    // The browser may read on from the file it opened; the file is gone.
    ['removed', gatesize, (file) => rmSync(file), refusedfor],
];

// Names a spreadsheet would take for a formula, or split, given by a drop
// (where a name may hold any character), each with game.h1's bytes.
const hostile = ['=2+3', '=HYPERLINK("https:evil.invalid","game.m1")', '=1+1.m1', '+1.m1', '-1.m1', '@SUM(A1).m1',
    '\tx.m1', '\rx.m1', 'say "hi" and "bye".m1', 'Spiel-Übersicht ☃.m1'];

// A drop on the element CSS, as the browser makes it, of files made in the
// page: GIVEN names files above, or is [name, bytes]. FOLDER, where given,
// names one of the folders above (its paths given in an order not theirs;
// a file whose bytes are 'refused' the browser refuses to hand over),
// which comes where GIVEN names it, or else after the files; HOW is how
// the browser gives it: "entries" (its entries read), "handle" (its
// entries fail, as on a page opened from disk, and its file system handle
// works) or "neither". Whether the page took the drop (cancelled the
// default) comes back.
function drop(css, given, folder = null, how = 'entries') {
    const items = folder !== null && !given.includes(folder) ? [...given, folder] : given;
    const list = items.map((item) => (item === folder ? [folder, null] : typeof item === 'string' ? [item, files[item]] : item));
    const tree = folder ? folders[folder] : {};
    return `(${dropin})(${JSON.stringify({ css, list, folder, tree, how })})`;
}
function dropin({ css, list, folder, tree, how }) {
    const transfer = new DataTransfer();
    const all = Object.fromEntries([...list, ...Object.entries(tree)]);
    const fileof = (name) => new File([new Uint8Array(all[name])], name.split('/').pop());
    for (const [name, bytes] of list)
        transfer.items.add(bytes === null ? new File([], name) : fileof(name));
    let entry = null;
    let handle = null;
    const refused = (node) => tree[node.path] === 'refused';
    const refusal = () => new DOMException('refused by the test', 'NotReadableError');
    if (folder) {
        // The folder's entries and handle, each as the browser gives them,
        // built from the paths in the order given.
        const build = (prefix) => {
            const names = new Set();
            for (const path of Object.keys(tree))
                if (path.startsWith(prefix))
                    names.add(path.slice(prefix.length).split('/')[0]);
            return [...names].map((name) => (tree[prefix + name] ? { name, path: prefix + name } : { name, children: build(`${prefix}${name}/`) }));
        };
        const entryof = (node) => (node.children
            ? {
                isFile: false, isDirectory: true, name: node.name, createReader: () => {
                    // Two at a time, as Chromium gives a hundred, until none.
                    let given = 0;
                    return {
                        readEntries: (ok, fail) => {
                            if (how !== 'entries')
                                return fail(new DOMException('readEntries', 'EncodingError'));
                            ok(node.children.slice(given, given + 2).map(entryof));
                            given += 2;
                        },
                    };
                },
            }
            : { isFile: true, isDirectory: false, name: node.name, file: (ok, fail) => (refused(node) ? fail(refusal()) : ok(fileof(node.path))) });
        const handleof = (node) => (node.children
            ? { kind: 'directory', name: node.name, values: async function* () { for (const child of node.children) yield handleof(child); } }
            : { kind: 'file', name: node.name, getFile: async () => { if (refused(node)) throw refusal(); return fileof(node.path); } });
        const top = { name: folder, children: build(`${folder}/`) };
        entry = entryof(top);
        handle = handleof(top);
    }
    const target = document.querySelector(css);
    const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer });
    target.dispatchEvent(over);
    const dropped = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer });
    // The page asks for the entries and handles as the drop arrives; the
    // folder is the item named like it.
    const proto = DataTransferItem.prototype;
    const real = [proto.webkitGetAsEntry, proto.getAsFileSystemHandle];
    const isfolder = (item) => folder !== null && item.getAsFile()?.name === folder;
    proto.webkitGetAsEntry = function () { return isfolder(this) ? entry : real[0].call(this); };
    proto.getAsFileSystemHandle = function () {
        if (isfolder(this))
            return how === 'handle' ? Promise.resolve(handle) : Promise.reject(new DOMException('no handle', 'NotAllowedError'));
        return real[1] ? real[1].call(this) : Promise.resolve(null);
    };
    target.dispatchEvent(dropped);
    [proto.webkitGetAsEntry, proto.getAsFileSystemHandle] = real;
    return over.defaultPrevented && dropped.defaultPrevented;
}

// Parses CSV as a spreadsheet does: quoted cells with doubled quotes, lines
// ended by CR LF.
function parsecsv(csv) {
    const lines = [];
    let cells = [];
    let cell = '';
    let quoted = false;
    for (let i = 0; i < csv.length; ++i) {
        const c = csv[i];
        if (quoted) {
            if (c === '"' && csv[i + 1] === '"') {
                cell += '"';
                ++i;
            } else if (c === '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c === '"') {
            quoted = true;
        } else if (c === ',') {
            cells.push(cell);
            cell = '';
        } else if (c === '\r' && csv[i + 1] === '\n') {
            cells.push(cell);
            lines.push(cells);
            cells = [];
            cell = '';
            ++i;
        } else {
            cell += c;
        }
    }
    return lines;
}

// The longest gap between two frames, kept as window.framegap from now on,
// and counted again from NEWGAP.
const watchframes = `(() => {
    window.framegap = 0;
    let last = performance.now();
    const frame = (now) => { window.framegap = Math.max(window.framegap, now - last); last = now; requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    return true;
})()`;
const newgap = '(() => { window.framegap = 0; return true; })()';
// The rows done at each drawing, as the page itself sees them, kept as
// window.drawn: a driver's look from outside may come only before and
// after. The gap between frames counts again from the first rows on.
const watchdrawings = `(() => {
    window.drawn = [];
    new MutationObserver(() => {
        if (window.drawn.length === 0)
            window.framegap = 0;
        window.drawn.push(document.querySelectorAll("#rows td.ok, #rows td.bad").length);
    }).observe(document.getElementById('rows'), { childList: true });
    return true;
})()`;

// Until the bar of the file being read shows some of it read.
async function waitbar(b, seconds = 60) {
    const end = Date.now() + seconds * 1000;
    while (await b.evaluate('document.querySelector("#rows progress")?.value ?? 0') === 0) {
        if (Date.now() > end)
            throw new Error(`no progress shown after ${seconds} s`);
        await pause(10);
    }
}

// No sideways scrolling from 320 px up, and the paper and the colours of a
// row read and of one not read are PAPERANDINKS.
async function fitsandshows(b, paperandinks) {
    for (const width of [320, 375, 1000]) {
        await b.resize(width, 700);
        const [scroll, client] = await b.evaluate('[document.documentElement.scrollWidth, document.documentElement.clientWidth]');
        assert.ok(scroll <= client, `at ${width} px: ${scroll} px wide in ${client}`);
    }
    assert.deepEqual(await b.evaluate(`[getComputedStyle(document.body).backgroundColor,
        getComputedStyle(document.querySelector("td.ok")).color, getComputedStyle(document.querySelector("td.bad")).color]`),
    paperandinks);
}

// A case that only Playwright can run, in Blink, and why.
const blinkonly = (why) => ({ engine: 'Blink', why });

const cases = [
    ['chosen files: the command\'s rows in order, their words and colours, and the summary; a single-year file read no further than byte 18', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        await b.choose('#files', picked.map(path));
        await waitrows(b, picked.length);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got, picked.map(rowof));
        assert.deepEqual(got.map(([, , word]) => word), picked.map((name) => words[name]));
        assert.deepEqual(got.slice(0, 2).map(([, year]) => year), ['2437', '2400–2437']);
        const read = picked.filter((name) => words[name] === 'Year read').length;
        assert.match(await text(b, 'summary'),
            new RegExp(`^${picked.length} files: ${read} read, ${picked.length - read} not read\\. 30592: 1 file, 2438: 1 file, 2437: 2 files, .*, -32768: 1 file\\.$`));
        assert.equal(await b.evaluate('document.getElementById("summary").getAttribute("aria-live")'), 'polite');
        assert.deepEqual(await b.evaluate('[...document.querySelectorAll("#rows td.status")].map((td) => [td.className, getComputedStyle(td).color])'),
            picked.map((name) => (words[name] === 'Year read' ? ['status ok', colours.ok] : ['status bad', colours.bad])));
        // Its first 19 bytes, in one slice, and nothing more.
        assert.deepEqual(await readsof(b, files['game.m1'].length), [[files['game.m1'].length, 'slice', 0, 19]]);
        // A browser tells of a choice only where it differs from what the
        // input holds: an input left holding these files would read
        // nothing when they are chosen again.
        assert.equal(await b.evaluate('document.getElementById("files").files.length'), 0, 'the files the input still holds');
    }],
    ['a run of 40 MiB, read to its end', async (b) => {
        await clear(b);
        await b.choose('#files', [long, path('game.m1')]);
        await waitrows(b, 2, 120);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got[0], ['long.h1', '2400–2438', 'Year read', says(kalvex, long)]);
        assert.deepEqual(got[1], rowof('game.m1'));
    }],
    ['one long file is read by one worker, with none started idle beside it', async (b, place) => {
        const context = await b.playwright().browser.newContext({ viewport: { width: 1000, height: 800 } });
        try {
            const tab = await context.newPage();
            await tab.goto(places[place]);
            await tab.setInputFiles('#files', [long]);
            await tab.waitForFunction(() => document.querySelectorAll('#rows td.ok, #rows td.bad').length === 1, null, { timeout: 60_000 });
            assert.equal(tab.workers().length, 1, 'the page\'s workers');
        } finally {
            await context.close();
        }
    }, blinkonly('only Playwright counts a page\'s workers')],
    ['the headings sort by name and by year, by mouse and keyboard, with aria-sort, and a row that comes later goes to its place', async (b) => {
        await clear(b);
        await b.choose('#files', sortable.map(path));
        await waitrows(b, sortable.length);
        const sorts = () => b.evaluate('[...document.querySelectorAll("thead th")].map((th) => th.getAttribute("aria-sort"))');
        // Where a capital or a letter outside ASCII goes depends on the
        // browser's language; these names come in this order in every one.
        const names = async () => (await b.evaluate(rowsnow)).map(([name]) => name).filter((name) => /^[a-z]/.test(name));
        // The numbers in names by their value, as a player counts turns.
        const inorder = ['a&b (it\'s)=1.m1', 'a<b>&c.m1', 'empty.m2', 'game.h1', 'game.m1', 'negative.m1', 'newer.m1', 'notes.txt', 'ten.m1',
            'turn9.m1', 'turn10.m1', 'zeros.m1'];
        await b.click('button.sort[data-key="name"]');
        assert.deepEqual(await names(), inorder);
        assert.deepEqual(await sorts(), ['ascending', null, null, null]);
        await b.click('button.sort[data-key="name"]');
        assert.deepEqual(await names(), inorder.toReversed());
        assert.deepEqual(await sorts(), ['descending', null, null, null]);
        // A run sorts by its last year, then its first; no year comes last.
        const years = async () => (await b.evaluate(rowsnow)).map(([, year]) => year);
        const bylast = (order) => (x, y) => order * (Number(x.split('–').pop()) - Number(y.split('–').pop()) || Number(x.split('–')[0]) - Number(y.split('–')[0]));
        const sorted = async (order) => {
            const shown = await years();
            const read = shown.filter((year) => year !== '');
            assert.deepEqual(read, [...read].sort(bylast(order)), `the years: ${shown.join(', ')}`);
            assert.deepEqual(shown.slice(read.length), shown.slice(read.length).map(() => ''), 'rows without a year come last');
        };
        await b.click('button.sort[data-key="year"]');
        await sorted(1);
        assert.deepEqual(await sorts(), [null, 'ascending', null, null]);
        await b.evaluate('(() => { document.querySelector("button.sort[data-key=year]").focus(); return true; })()');
        await b.press('Enter');
        await sorted(-1);
        assert.deepEqual(await sorts(), [null, 'descending', null, null]);
        await b.choose('#files', [path('game.h1')]);
        await waitrows(b, sortable.length + 1);
        await sorted(-1);
        assert.equal((await b.evaluate(rowsnow)).filter(([name]) => name === 'game.h1').length, 2);
    }],
    ['Save as CSV gives the table as it is sorted', async (b) => {
        const lines = (await savedcsv(b)).split('\r\n');
        assert.equal(lines[0], '\uFEFF"File","First year","Last year","Result","What Kalvex says"');
        assert.equal(lines.length, sortable.length + 3, 'a line for each row, and the final line end');
        const shown = await b.evaluate(rowsnow);
        assert.deepEqual(lines.slice(1, -1).map((line) => line.match(/^"((?:[^"]|"")*)"/)[1].replaceAll('""', '"')),
            shown.map(([name]) => name));
    }],
    ['Save as CSV and Clear keep their place from the moment they are shown, at 1000 and at 375 px, while the rows of many years come in', async (b, place) => {
        for (const width of [1000, 375]) {
            await b.open(places[place]);
            await b.resize(width, 700);
            // Where each button is, at every change of the page and every
            // frame, from when it is shown; not while WebKit's driver shows
            // the file input to choose files in it.
            await b.evaluate(`(() => {
                window.placesof = { save: new Set(), clear: new Set() };
                const look = () => {
                    if (document.querySelector('input[type=file]:not([hidden])') !== null)
                        return;
                    for (const id of ['save', 'clear']) {
                        const box = document.getElementById(id).getBoundingClientRect();
                        if (box.width > 0)
                            window.placesof[id].add([box.left, box.top, box.width, box.height].map(Math.round).join(' '));
                    }
                };
                new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
                const frame = () => { look(); requestAnimationFrame(frame); };
                requestAnimationFrame(frame);
                return true;
            })()`);
            await b.choose('#files', [...years, path('game.h1'), long]);
            await waitrows(b, years.length + 2, 120);
            await b.evaluate('new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))');
            const seen = await b.evaluate('[[...window.placesof.save], [...window.placesof.clear]]');
            assert.deepEqual(seen.map((each) => each.length), [1, 1], `at ${width} px, Save as CSV and Clear were at ${JSON.stringify(seen)} (left top width height)`);
            // Beside them, the summary's first line faces their text.
            const [line, button] = await b.evaluate(`(() => {
                const range = document.createRange();
                range.setStart(document.getElementById('summary').firstChild, 0);
                range.setEnd(document.getElementById('summary').firstChild, 1);
                const middle = (box) => Math.round(box.top + box.height / 2);
                return [middle(range.getBoundingClientRect()), middle(document.getElementById('clear').getBoundingClientRect())];
            })()`);
            if (width === 1000)
                assert.ok(Math.abs(line - button) <= 2, `the summary's first line is centred at ${line} px, the buttons at ${button} px`);
        }
        await b.resize(1000, 800);
    }],
    ['on a phone\'s screen, the last of 1,000 rows, far below it, is found by the browser\'s search and shown', async (b, place) => {
        await b.open(places[place]);
        await b.resize(375, 700);
        try {
            await b.choose('#files', many);
            await waitrows(b, many.length, 120);
            assert.deepEqual(await b.evaluate(`(async () => {
                const found = window.find(${JSON.stringify(basename(many.at(-1)))});
                const row = document.querySelector('#rows tr:last-child');
                await new Promise((drawn) => requestAnimationFrame(() => setTimeout(drawn, 0)));
                const { top, bottom } = row.getBoundingClientRect();
                return [found, row.contains(getSelection().anchorNode), bottom > 0 && top < innerHeight];
            })()`), [true, true, true], 'found, in the last row, and on the screen');
        } finally {
            await b.resize(1000, 800);
        }
    }],
    ['the four headings share one baseline at 1000 px', async (b) => {
        await b.resize(1000, 800);
        const bottoms = await b.evaluate(`[...document.querySelectorAll('thead th')].map((th) => {
            const walker = document.createTreeWalker(th, NodeFilter.SHOW_TEXT);
            const range = document.createRange();
            range.selectNodeContents(walker.nextNode());
            return [th.textContent.trim(), Math.round(range.getBoundingClientRect().bottom)];
        })`);
        assert.deepEqual(bottoms.map(([heading]) => heading), ['File', 'Year', 'Result', 'What Kalvex says']);
        const lowest = Math.max(...bottoms.map(([, bottom]) => bottom));
        assert.ok(bottoms.every(([, bottom]) => lowest - bottom <= 1), `the headings' text ends at ${JSON.stringify(bottoms)}`);
    }],
    ['axe-core finds no violation, best practices included, at desktop and phone width', async (b) => {
        for (const [width, height] of [[1000, 800], [375, 700]]) {
            await b.resize(width, height);
            const found = await b.evaluate(`(() => { ${axe}; return axe.run(document, { resultTypes: ['violations'] })
                .then((r) => r.violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '))); })()`);
            assert.deepEqual(found, [], `at ${width} px`);
        }
        await b.resize(1000, 800);
    }],
    ['names are shown as text, isolated from the text around them', async (b) => {
        await clear(b);
        const mark = 'game\u200f.m1';
        writeFileSync(path(mark), Buffer.from(files['game.m1']));
        const shown = ['a<b>&c.m1', 'a&b (it\'s)=1.m1', mark];
        await b.choose('#files', shown.map(path));
        await waitrows(b, shown.length);
        assert.deepEqual(await b.evaluate(rowsnow), shown.map(rowof));
        assert.deepEqual(await b.evaluate(`[...document.querySelectorAll("#rows td.name")].map((td) =>
            [td.children.length, td.firstElementChild.localName, td.firstElementChild.children.length, getComputedStyle(td.firstElementChild).unicodeBidi])`),
        shown.map(() => [1, 'bdi', 0, 'isolate']));
    }],
    ['no sideways scrolling from 320 px up, a long name without blanks too, in the light colours', async (b) => {
        await clear(b);
        await b.choose('#files', [...picked.map(path), path(longname)]);
        await waitrows(b, picked.length + 1);
        await fitsandshows(b, ['rgb(251, 251, 248)', colours.ok, colours.bad]);
        await b.resize(1000, 800);
    }],
    ['files dropped anywhere are read, the drop never leaves the page, and a folder dropped while Clear is pressed never arrives', async (b, place) => {
        await clear(b);
        // The zone shows a drag of files over the page while it lasts.
        const dragged = (type) => b.evaluate(`(() => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([], 'game.m1'));
            document.body.dispatchEvent(new DragEvent('${type}', { bubbles: true, cancelable: true, dataTransfer: transfer, relatedTarget: null }));
            return document.getElementById('zone').className;
        })()`);
        assert.deepEqual([await dragged('dragover'), await dragged('dragleave'), await dragged('dragenter')], ['over', '', 'over'], 'the zone over a drag, after it, over the next');
        assert.equal(await b.evaluate(drop('h1', ['game.h1', 'ten.m1'])), true, 'the page takes the drop');
        assert.equal(await b.evaluate('document.getElementById("zone").className'), '', 'the zone after the drop');
        await waitrows(b, 2);
        assert.equal(await b.evaluate(drop('#summary', ['game.m1'])), true, 'the page takes the drop');
        await waitrows(b, 3);
        assert.deepEqual(await b.evaluate(rowsnow), ['game.h1', 'ten.m1', 'game.m1'].map(rowof));
        assert.equal(await b.evaluate('location.href'), places[place]);
        // The folder's entries come only when the test lets them.
        await b.evaluate(`(() => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([], 'turns'));
            let listed = false;
            const folder = { isFile: false, isDirectory: true, name: 'turns', createReader: () => ({
                readEntries: (ok) => {
                    if (listed)
                        return ok([]);
                    listed = true;
                    window.listfolder = () => ok([{ isFile: true, isDirectory: false, name: 'a.m1',
                        file: (give) => give(new File([new Uint8Array(${JSON.stringify(files['game.m1'])})], 'a.m1')) }]);
                } }) };
            const proto = DataTransferItem.prototype;
            const real = proto.webkitGetAsEntry;
            proto.webkitGetAsEntry = function () { return folder; };
            document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
            proto.webkitGetAsEntry = real;
            return true;
        })()`);
        await b.click('#clear');
        await b.evaluate('window.listfolder()');
        await pause(1000);
        assert.deepEqual(await b.evaluate(rowsnow), [], 'the cleared table');
        assert.equal(await b.evaluate('document.getElementById("results").hidden'), true);
    }],
    ['a dropped folder: every parent folder in the path, in the order of its paths, in its place among the files', async (b) => {
        await clear(b);
        assert.equal(await b.evaluate(drop('#zone', ['game.m1'], 'turns')), true);
        await waitrows(b, 1 + bypath.turns.length);
        assert.deepEqual(await b.evaluate(rowsnow), ['game.m1', ...bypath.turns].map(rowof));
        await clear(b);
        assert.equal(await b.evaluate(drop('#zone', [], 'mixed')), true);
        await waitrows(b, bypath.mixed.length);
        assert.deepEqual((await b.evaluate(rowsnow)).map(([name]) => name), bypath.mixed);
    }],
    ['a dropped folder whose entries fail is read by its handle, or else gets a row that says why, in its place', async (b, place) => {
        await clear(b);
        assert.equal(await b.evaluate(drop('#zone', ['game.m1'], 'turns', 'handle')), true);
        await waitrows(b, 1 + bypath.turns.length);
        assert.deepEqual((await b.evaluate(rowsnow)).map(([name]) => name), ['game.m1', ...bypath.turns]);
        await clear(b);
        assert.equal(await b.evaluate(drop('#zone', ['game.h1', 'ten.m1'], 'turns', 'neither')), true);
        await waitrows(b, 3);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got.map(([name]) => name), ['game.h1', 'ten.m1', 'turns/']);
        assert.deepEqual(got[2].slice(1), ['', 'Cannot be read', place === 'disk'
            ? 'This browser does not let a page opened from disk read a dropped folder. Choose the folder with “Choose a folder…” instead.'
            : 'The browser could not read this folder. Choose it with “Choose a folder…” instead.']);
    }],
    ['a dropped folder the browser will not list gets its row, and the files after it in the drop are read', async (b) => {
        await clear(b);
        await b.evaluate(drop('body', ['turns', 'game.h1'], 'turns', 'neither'));
        await waitrows(b, 2, 20);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got[0].slice(0, 3), ['turns/', '', 'Cannot be read']);
        assert.match(got[0][3], /with “Choose a folder…” instead\.$/);
        assert.deepEqual(got[1], rowof('game.h1'));
    }],
    ['a file of a dropped folder that the browser refuses gets its row, in its place, and the folder\'s other files are read, by its entries or its handle', async (b) => {
        for (const how of ['entries', 'handle']) {
            await clear(b);
            assert.equal(await b.evaluate(drop('#zone', ['refusing', 'game.m1'], 'refusing', how)), true);
            await waitrows(b, 4, 20);
            assert.deepEqual(await b.evaluate(rowsnow), [rowof('refusing/a.m1'), refusedrow('refusing/b.m1'), rowof('refusing/c.h1'), rowof('game.m1')], how);
        }
    }],
    ['Save as CSV: a byte-order mark, the years as numbers, every name kept as text, never as a formula', async (b) => {
        await clear(b);
        await b.evaluate(drop('#zone', [...hostile.map((name) => [name, files['game.h1']]), 'ten.m1']));
        await waitrows(b, hostile.length + 1);
        const csv = await savedcsv(b);
        assert.equal(csv[0], '\uFEFF', 'a UTF-8 byte-order mark');
        const run = ['2400', '2437', 'Year read', 'This file contains the years 2400 to 2437.'];
        assert.deepEqual(parsecsv(csv.slice(1)), [
            ['File', 'First year', 'Last year', 'Result', 'What Kalvex says'],
            ...hostile.map((name) => [/^[=+\-@\t\r]/.test(name) ? `'${name}` : name, ...run]),
            ['ten.m1', '', '', 'Not a Stars! file', 'File is not a Stars! data file.'],
        ]);
        // Years are bare numbers; every text is quoted.
        const lines = csv.split('\r\n');
        assert.equal(lines[1], '"\'=2+3",2400,2437,"Year read","This file contains the years 2400 to 2437."');
        assert.match(lines[2], /^"'=HYPERLINK\(""https:evil\.invalid"",""game\.m1""\)",2400,2437,/);
    }],
    ['the sort headings and the buttons work from the keyboard, with their focus in sight, and reach their inputs', async (b, place) => {
        await b.open(places[place]);
        await b.choose('#files', picked.map(path));
        await waitrows(b, picked.length);
        await b.evaluate('(() => { document.querySelector("button.sort[data-key=year]").focus(); return true; })()');
        await b.press('Enter');
        assert.equal(await b.evaluate('document.querySelector("th[data-key=year]").getAttribute("aria-sort")'), 'ascending');
        await b.press('Enter');
        assert.equal(await b.evaluate('document.querySelector("th[data-key=year]").getAttribute("aria-sort")'), 'descending');
        // A click that reaches a file input is kept from opening the
        // browser's chooser, which a driven browser may never close.
        await b.evaluate(`(() => {
            window.reached = [];
            for (const input of document.querySelectorAll('input[type=file]'))
                input.addEventListener('click', (event) => {
                    event.preventDefault();
                    window.reached.push([input.id, input.multiple, input.webkitdirectory]);
                });
            return true;
        })()`);
        await b.evaluate('(() => { document.activeElement.blur(); document.getElementById("choosefiles").focus(); return true; })()');
        await b.press('Enter');
        await b.press('Tab');
        assert.equal(await b.evaluate('document.activeElement.id'), 'choosefolder');
        assert.deepEqual(await b.evaluate(`(() => {
            const style = getComputedStyle(document.activeElement);
            const box = document.activeElement.getBoundingClientRect();
            return [style.outlineStyle, box.left - parseFloat(style.outlineOffset) - parseFloat(style.outlineWidth) >= 0];
        })()`), ['solid', true]);
        await b.press('Enter');
        assert.deepEqual(await b.evaluate('window.reached'), [['files', true, false], ['folder', false, true]]);
    }],
    ['Clear stops a long read at once, ending its workers, and the next file is read straight away', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        await b.choose('#files', [long, long, long, long, long, long]);
        const end = Date.now() + 30_000;
        while (!(await b.evaluate('document.querySelector("#rows progress") !== null || document.querySelectorAll("#rows td.ok").length > 0')) && Date.now() < end)
            await pause(20);
        const [made, ended] = await b.evaluate('[window.workersmade, window.workersended]');
        await b.click('#clear');
        assert.deepEqual(await b.evaluate(rowsnow), []);
        // Where the page reads files itself, its workers ended long before.
        if (!inpage(b, place))
            assert.deepEqual(await b.evaluate('[window.workersmade, window.workersended]'), [made, made], `${made} workers made and ${ended} ended before Clear`);
        const start = Date.now();
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1, 10);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.m1')]);
        assert.ok(Date.now() - start < 5000, `the next file took ${Date.now() - start} ms`);
    }],
    ['files waiting when Clear is pressed are never read, and the next files do not wait behind them', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(gate);
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1);
        // game.h1 is read while the rest of gate.h1 waits, but its row
        // comes after gate.h1's.
        await b.choose('#files', [path('gate.h1'), path('game.h1'), path('gate.m1'), path('ten.m1')]);
        await pause(500);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.m1')]);
        assert.equal(await text(b, 'summary'), '1 file: 1 read, 0 not read. 2437: 1 file. 4 files still to read.');
        await b.click('#clear');
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1, 10);
        await b.evaluate('window.opengate()');
        await pause(500);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.m1')]);
        await b.open(places[place]);
    }],
    ['a file whose first bytes the browser refuses still gets its row, and so does the next', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(gate);
        await b.choose('#files', [path('refused.m1'), path('refused.h1'), path('game.h1')]);
        await waitrows(b, 3, 20);
        // The command then reads the file from its start itself.
        assert.deepEqual(await b.evaluate(rowsnow), ['refused.m1', 'refused.h1', 'game.h1'].map(rowof));
        await b.open(places[place]);
    }],
    ['a run changed after its choice is refused, never read as a run that no file held', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(gate);
        // Their rest waits behind the gate too: where the page reads files
        // itself, a run does not wait for the files before it.
        await b.evaluate(gatewhole);
        const names = Object.keys(changes);
        for (const name of [...names, 'kept.h1'])
            writeFileSync(path(name), Buffer.from(aschosen));
        await b.choose('#files', [path('gate.m1'), ...names.map(path), path('kept.h1')]);
        const end = Date.now() + 10_000;
        while (await b.evaluate('window.headsread') < names.length + 1 && Date.now() < end)
            await pause(50);
        // Changed a minute on, as a later turn would change them.
        for (const name of names) {
            writeFileSync(path(name), Buffer.from(changes[name]));
            utimesSync(path(name), new Date(), new Date(Date.now() + 60_000));
        }
        await b.evaluate('window.opengate()');
        await waitrows(b, names.length + 2, 20);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got[0], rowof('gate.m1'));
        for (const [i, name] of names.entries()) {
            assert.deepEqual(got[i + 1].slice(0, 3), [name, '', 'Cannot be read'], JSON.stringify(got[i + 1]));
            assert.match(got[i + 1][3], /^(This file changed after it was chosen\. Choose it again to read it as it is now\.|This browser did not let the page read this file \(.+\)\.)$/);
        }
        assert.deepEqual(got[names.length + 1], rowof('kept.h1'));
        await b.open(places[place]);
    }],
    ['a run changed while it is read is refused, in the page\'s words, and the next file is read', async (b, place) => {
        const changing = sparse('changing.h1', hugesize - 9, 37);
        await b.open(places[place]);
        await b.choose('#files', [changing, path('game.m1')]);
        await waitbar(b);
        writeFileSync(changing, Buffer.from([...header(12, 0, 0), 0, 0]));
        utimesSync(changing, new Date(), new Date(Date.now() + 60_000));
        await waitrows(b, 2, 120);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got[0].slice(0, 3), ['changing.h1', '', 'Cannot be read'], JSON.stringify(got[0]));
        // The browser fails the read, or ends its stream of the file early.
        assert.match(got[0][3], /^(This file changed after it was chosen\. Choose it again to read it as it is now\.|This browser did not let the page read this file \(.+\)\.)$/);
        assert.deepEqual(got[1], rowof('game.m1'));
        rmSync(changing);
    }],
    ['a run changed during its own read is refused, never read as a run that no version of it held, and the next file is read', async (b, place) => {
        const file = path('during.h1');
        for (const [how, size, change, expected] of duringread) {
            sparserun(file, size, 38);
            await b.open(places[place]);
            await b.evaluate(plant);
            await b.choose('#files', [file, path('game.m1')]);
            const end = Date.now() + 30_000;
            while (!(await b.evaluate('window.streamgated')) && Date.now() < end)
                await pause(20);
            assert.equal(await b.evaluate('window.streamgated'), true, `${how}: the stream reached its gate`);
            change(file);
            await b.evaluate('window.openstreams()');
            await waitrows(b, 2, 60);
            const got = await b.evaluate(rowsnow);
            assert.deepEqual(got[0].slice(0, 3), ['during.h1', '', 'Cannot be read'], `${how}: ${JSON.stringify(got[0])}`);
            assert.match(got[0][3], expected, `${how}: ${got[0][3]}`);
            assert.deepEqual(got[1], rowof('game.m1'), how);
        }
    }],
    ['Clear during a run\'s read cancels the page\'s own stream of it at once, and the next file is read', async (b, place) => {
        const file = sparserun(path('during.h1'), gatesize, 38);
        await b.open(places[place]);
        await b.evaluate(plant);
        await b.choose('#files', [file]);
        const end = Date.now() + 30_000;
        while (!(await b.evaluate('window.streamgated')) && Date.now() < end)
            await pause(20);
        assert.equal(await b.evaluate('window.streamgated'), true, 'the stream reached its gate');
        await b.click('#clear');
        // Where a worker reads, Clear ends it, and its stream with it.
        if (inpage(b, place))
            assert.equal(await b.evaluate('window.streamcancelled'), true, 'the stream of the run nobody waits for');
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1, 10);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.m1')]);
        rmSync(file);
    }],
    ['a file removed after its choice is refused with the browser\'s reason, small or streamed, and the next file is read', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(gate);
        // Their rest waits behind the gate too, read whole or streamed:
        // where the page reads files itself, a run does not wait for the
        // files before it.
        await b.evaluate(gatewhole);
        await b.evaluate(inboth(function gatestreams() {
            const stream = Blob.prototype.stream;
            Blob.prototype.stream = function () {
                const blob = this;
                let reader = null;
                // A stream of chunks only, as an older browser gives, which
                // no reader into a buffer of its own takes.
                return new ReadableStream({
                    async pull(controller) {
                        await self.gateopened;
                        reader ??= stream.call(blob).getReader();
                        const { done, value } = await reader.read();
                        if (done)
                            controller.close();
                        else
                            controller.enqueue(value);
                    },
                });
            };
        }));
        writeFileSync(path('gone.h1'), Buffer.from(aschosen));
        sparse('gone-large.h1', 2 ** 20 + 3, 37);
        const gone = ['gone.h1', 'gone-large.h1'];
        await b.choose('#files', [path('gate.m1'), ...gone.map(path), path('game.h1')]);
        const end = Date.now() + 10_000;
        while (await b.evaluate('window.headsread') < gone.length + 1 && Date.now() < end)
            await pause(50);
        for (const name of gone)
            rmSync(path(name));
        await b.evaluate('window.opengate()');
        await waitrows(b, gone.length + 2, 20);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got[0], rowof('gate.m1'));
        for (const [i, name] of gone.entries()) {
            assert.deepEqual(got[i + 1].slice(0, 3), [name, '', 'Cannot be read'], JSON.stringify(got[i + 1]));
            assert.match(got[i + 1][3], refusedfor);
        }
        assert.deepEqual(got.at(-1), rowof('game.h1'));
        await b.open(places[place]);
    }],
    ['a stream that ends before its file does is a failed read, not a last year', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        await b.choose('#files', [cut, short, path('game.m1')]);
        await waitrows(b, 3, 60);
        const ended = 'This browser did not let the page read this file (Error: the browser’s stream of this file ended before the file).';
        assert.deepEqual(await b.evaluate(rowsnow), [['cut.h1', '', 'Cannot be read', ended], ['short.h1', '', 'Cannot be read', ended], rowof('game.m1')]);
    }],
    ['a file past 2 GiB, read to its end through one stream, its progress shown with Clear there; the next one still read', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        await b.choose('#files', [huge, path('game.m1')]);
        await waitbar(b);
        // A bar full from its first moment would tell nothing.
        const first = await b.evaluate('document.querySelector("#rows progress")?.value ?? 0');
        assert.ok(first < 1, `the bar first shows ${first}`);
        assert.deepEqual(await b.evaluate('[document.querySelector("#rows progress").getAttribute("aria-label"), document.querySelector("#rows td.report").textContent]'),
            ['Share of huge.h1 read', 'Reading…']);
        assert.equal(await b.evaluate('document.getElementById("clear").offsetParent !== null'), true, 'Clear is there while the first file is read');
        await waitrows(b, 2, 240);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got, [['huge.h1', '2400–2437', 'Year read', 'This file contains the years 2400 to 2437.'], rowof('game.m1')]);
        assert.equal(await b.evaluate('document.querySelectorAll("#rows progress").length'), 0);
        // WebKit's page reads a run's rest as far as one byte past 64 KiB
        // before it asks the size, which only a larger file needs.
        const learnt = b.name === 'WebKit' ? [[hugesize, 'slice', 0, 65537]] : [];
        assert.deepEqual(await readsof(b, hugesize), [[hugesize, 'slice', 0, 19], ...learnt, [hugesize, 'stream'], [hugesize, 'slice', 0, 19]],
            'its first bytes, its rest up to one byte past 64 KiB in WebKit, the stream of the whole file, then its first bytes again');
    }],
    ['a browser without JavaScript Promise Integration or Uint8Array.fromBase64 still reads every kind of file', async (b, place) => {
        await b.open(variantat(place, 'older.html'));
        assert.deepEqual(await b.evaluate('[typeof WebAssembly.Suspending, typeof Uint8Array.fromBase64]'), ['undefined', 'undefined']);
        const shown = ['game.h1', 'long.h1', 'ten.m1', 'game.m1'];
        await b.choose('#files', shown.map(path));
        await waitrows(b, shown.length, 120);
        assert.deepEqual(await b.evaluate(rowsnow), shown.map(rowof));
        await b.open(places[place]);
    }],
    ['where the workers may not read files, as WebKit lets none of a page opened from disk, the page reads them itself', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(noreads);
        const chosen = ['game.m1', 'game.h1', 'ten.m1', 'wide.h1'];
        await b.choose('#files', chosen.map(path));
        await waitrows(b, chosen.length, 30);
        assert.deepEqual(await b.evaluate(rowsnow), chosen.map(rowof));
        await b.open(places[place]);
    }],
    ['a page whose worker cannot start says so once, shows no rows, and starts no end of workers', async (b, place) => {
        for (const [what, url, take] of [
            ['a policy without workers', variantat(place, 'noworkers.html'), plant],
            ['a browser without workers', places[place], '(() => { delete window.Worker; window.workersmade = 0; return true; })()'],
            // After the table has shown the files as still to read.
            ['a worker that fails half a second after it starts, before it is ready', places[place], `(() => {
                window.workersmade = 0;
                const failing = URL.createObjectURL(new Blob(['setTimeout(() => { throw new Error("a failure, planted by the test"); }, 500);'], { type: 'text/javascript' }));
                const RealWorker = window.Worker;
                window.Worker = class extends RealWorker {
                    constructor() {
                        super(failing);
                        window.workersmade += 1;
                    }
                };
                return true;
            })()`],
        ]) {
            await b.open(url);
            await b.evaluate(take);
            await b.choose('#files', [path('game.m1'), path('game.h1')]);
            await pause(1000);
            assert.equal(await b.evaluate('document.getElementById("nowork").hidden'), false, what);
            assert.match(await text(b, 'nowork'), /does not let this page start the background worker/, what);
            assert.equal(await b.evaluate('document.getElementById("nowork").getAttribute("role")'), 'alert', `${what}: announced`);
            assert.deepEqual(await b.evaluate(rowsnow), [], `${what}: no rows`);
            assert.deepEqual(await b.evaluate('["empty", "results"].map((id) => document.getElementById(id).hidden)'), [true, true],
                `${what}: neither "No files yet…" nor the table under the alert`);
            const made = await b.evaluate('window.workersmade');
            assert.ok(made <= 4, `${what}: ${made} workers made in a second`);
        }
        await b.open(places[place]);
    }],
    ['the page\'s policy refuses every request but its own', async (b) => {
        assert.equal(await b.evaluate('document.querySelector(\'meta[http-equiv="Content-Security-Policy"]\').content'),
            "default-src 'none'; script-src 'unsafe-inline' 'wasm-unsafe-eval'; worker-src blob:; connect-src blob:; style-src 'unsafe-inline'; img-src data:; form-action 'none'");
        assert.equal(await b.evaluate(`fetch('data:text/plain,x').then(() => 'fetched', () => 'refused')`), 'refused');
        assert.equal(await b.evaluate(`fetch('${places.server}').then(() => 'fetched', () => 'refused')`), 'refused');
    }],
    ['an empty page says what to do, and starts no worker; one file is counted as one', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        assert.equal(await b.evaluate('document.getElementById("empty").hidden'), false);
        assert.match(await text(b, 'empty'), /^No files yet\./);
        assert.match(await text(b, 'zone'), /Choose files…[\s\S]*Choose a folder…/);
        assert.equal(await b.evaluate('document.getElementById("results").hidden'), true);
        assert.equal(await b.evaluate('window.workersmade'), 0);
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1);
        assert.equal(await text(b, 'summary'), '1 file: 1 read, 0 not read. 2437: 1 file.');
    }],
    ['files read after a run of years, a short file, a run that failed halfway, a crashed worker and 1,200 failed runs are read as when read first', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        const after = [wide, path('game.h1'), path('game.m1')];
        await b.choose('#files', after);
        await waitrows(b, after.length);
        const first = await b.evaluate(rowsnow);
        assert.deepEqual(first, ['wide.h1', 'game.h1', 'game.m1'].map(rowof));
        let count = after.length;
        const given = { 'long.h1': [long], 'fail-*.m1': failing };
        for (const before of ['game.h1', 'ten.m1', 'fail.m1', 'crash.m1', 'long.h1', 'fail-*.m1']) {
            const paths = given[before] ?? [path(before)];
            await b.choose('#files', paths);
            await b.choose('#files', after);
            count += paths.length + after.length;
            await waitrows(b, count, 120);
            assert.deepEqual((await b.evaluate(rowsnow)).slice(-after.length), first, `after ${before}`);
        }
        assert.equal(await b.evaluate('window.unreset'), 0, 'runs that started in an instance not put back as it was');
    }],
    ['a run that fails inside a worker answers for its file; a crashed worker fails its file, and a new one reads the next', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        const notallowed = (why) => ['', 'Cannot be read', `This browser did not let the page read this file (${why}).`];
        for (const [name, after] of [['fail.m1', 'Error: a failure, planted by the test'], ['crash.m1', 'its background worker stopped']]) {
            await clear(b);
            await b.choose('#files', [path('game.m1')]);
            await waitrows(b, 1);
            await b.choose('#files', [path(name)]);
            await waitrows(b, 2);
            await b.choose('#files', [path('game.h1')]);
            await waitrows(b, 3);
            const got = await b.evaluate(rowsnow);
            // Where the page reads files itself, nothing runs in a worker,
            // and the file is read as any other.
            if (inpage(b, place))
                assert.deepEqual(got[1], rowof('game.m1').with(0, name));
            else
                assert.deepEqual(got[1], [name, ...notallowed(after)]);
            assert.deepEqual(got[2], rowof('game.h1'));
        }
    }],
    ['a file handed to a worker that is crashing over another is read by a new one, and only the file it crashed over fails, with four workers or one', async (b, place) => {
        for (const url of [places[place], variantat(place, 'oneworker.html')]) {
            await b.open(url);
            await b.evaluate(plant);
            // hold.m1 alone starts one worker, which holds it; game.m1 alone
            // then goes to that worker too, which crashes as it takes it,
            // before the page can hear of the crash.
            await b.choose('#files', [path('hold.m1')]);
            const end = Date.now() + 30_000;
            while (!inpage(b, place) && !(await b.evaluate('window.holding'))) {
                if (Date.now() > end)
                    throw new Error(`${url}: no worker took hold.m1`);
                await pause(20);
            }
            await b.choose('#files', [path('game.m1')]);
            await waitrows(b, 2, 30);
            // Where the page reads files itself, hold.m1 is read as any other.
            assert.deepEqual(await b.evaluate(rowsnow), [inpage(b, place) ? rowof('game.m1').with(0, 'hold.m1')
                : ['hold.m1', '', 'Cannot be read', 'This browser did not let the page read this file (its background worker stopped).'], rowof('game.m1')], url);
        }
        await b.open(places[place]);
    }],
    ['a worker that crashes in the turn it answers a file: the answer reaches the page', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        await b.choose('#files', [path('lastword.m1')]);
        await waitrows(b, 1, 20);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.m1').with(0, 'lastword.m1')]);
        await b.open(places[place]);
    }],
    ['the answers a worker gave before it crashed reach the page', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        // crash.m1 comes last, so that its worker had answered every file it
        // took before it.
        const before = many.slice(0, 200).map((name) => basename(name));
        await b.choose('#files', [...before, 'crash.m1'].map(path));
        await waitrows(b, before.length + 1, 60);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got.slice(0, -1), before.map(rowof));
        if (!inpage(b, place))
            assert.deepEqual(got.at(-1), ['crash.m1', '', 'Cannot be read', 'This browser did not let the page read this file (its background worker stopped).']);
        await b.open(places[place]);
    }],
    ['a worker that crashes when no new one can start: the rows read stay, with Clear and Save, and the page says so once', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        await b.choose('#files', [path('game.m1'), path('game.h1')]);
        await waitrows(b, 2);
        await b.evaluate('(() => { window.Worker = class { constructor() { throw new Error("no more workers"); } }; return true; })()');
        if (inpage(b, place)) {
            console.log('  (skipped: WebKit from disk reads in the page, where no worker can crash)');
            return;
        }
        await b.choose('#files', [path('crash.m1'), path('ten.m1')]);
        const end = Date.now() + 30_000;
        while (await b.evaluate('document.getElementById("nowork").hidden') && Date.now() < end)
            await new Promise((wake) => setTimeout(wake, 100));
        // ten.m1 may reach another worker and be answered before the crash
        // stops the pool; either way no row is left waiting, and crash.m1's
        // own row says it cannot be read.
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got.slice(0, 2), [rowof('game.m1'), rowof('game.h1')]);
        const allowed = { 'crash.m1': ['Cannot be read'], 'ten.m1': ['Cannot be read', rowof('ten.m1')[2]] };
        for (const [name, , word] of got.slice(2))
            assert.ok(allowed[name]?.includes(word), `the rows after: ${JSON.stringify(got.slice(2))}`);
        assert.deepEqual(await b.evaluate('["results", "save", "clear"].map((id) => document.getElementById(id).offsetParent !== null)'),
            [true, true, true], 'the table, Save as CSV and Clear are there');
        assert.equal(await b.evaluate('document.getElementById("nowork").textContent'),
            'This browser stopped the page’s background worker and does not let it start another, so no more files can be read here. The rows below stay; open the page again to read more.');
        assert.doesNotMatch(await b.evaluate('document.getElementById("summary").textContent'), /still to read/);
        // Files chosen now get no row that would wait for ever.
        await b.choose('#files', [path('game.m1')]);
        await new Promise((wake) => setTimeout(wake, 500));
        assert.deepEqual(await b.evaluate(rowsnow), got);
        assert.doesNotMatch(await b.evaluate('document.getElementById("summary").textContent'), /still to read/);
    }],
    ['a file still being read when no worker can start any more leaves the table with its bar: no row waits for ever', async (b, place) => {
        if (inpage(b, place)) {
            console.log('  (skipped: WebKit from disk reads in the page, where no worker can crash)');
            return;
        }
        await b.open(places[place]);
        await b.evaluate(plant);
        // slow.h1 and game.m1 each go to a worker of their own; crash.m1
        // then goes to game.m1's, which has answered.
        await b.choose('#files', [slow, path('game.m1')]);
        await waitbar(b);
        await b.evaluate('(() => { window.Worker = class { constructor() { throw new Error("no more workers"); } }; return true; })()');
        await b.choose('#files', [path('crash.m1')]);
        const end = Date.now() + 30_000;
        while (await b.evaluate('document.getElementById("nowork").hidden') && Date.now() < end)
            await pause(100);
        assert.equal(await b.evaluate('document.getElementById("nowork").hidden'), false, 'the page says no more files can be read');
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(await b.evaluate('document.querySelectorAll("#rows progress").length'), 0, `a bar left in ${JSON.stringify(got)}`);
        // Where both went to one worker, slow.h1 is failed with it.
        assert.deepEqual(got.filter(([name]) => name !== 'slow.h1'), [rowof('game.m1'), ['crash.m1', '', 'Cannot be read', 'This browser did not let the page read this file (its background worker stopped).']]);
        assert.ok(got.every(([, , word, report]) => word !== '' && report !== 'Reading…'), JSON.stringify(got));
        assert.doesNotMatch(await text(b, 'summary'), /still to read/);
        await b.open(places[place]);
    }],
    ['Save as CSV while a long file is still being read gives the rows read so far, and the read goes on', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        await b.choose('#files', [path('game.h1'), slow]);
        await waitbar(b);
        assert.equal(await savedcsv(b), '\uFEFF"File","First year","Last year","Result","What Kalvex says"\r\n'
            + '"game.h1",2400,2437,"Year read","This file contains the years 2400 to 2437."\r\n');
        assert.deepEqual(await b.evaluate('[...document.querySelectorAll("#rows td.report")].map((td) => td.textContent)'),
            ['This file contains the years 2400 to 2437.', 'Reading…'], 'the read goes on');
        await b.open(places[place]);
    }],
    ['while a 1 GiB run is read the page answers: frames at most 100 ms apart (or twice the bare page\'s), the bar moves, and after Clear the next file is read at once', async (b, place) => {
        // The bare page's longest gap between frames while it reads the
        // same file, in the same half second: a loaded machine's.
        await b.open(variantat(place, 'bare.html'));
        await b.evaluate(watchframes);
        await b.choose('#files', [gib]);
        const started = Date.now() + 60_000;
        while (await b.evaluate('window.bareread') === 0 && Date.now() < started)
            await pause(10);
        await b.evaluate(newgap);
        await pause(500);
        const [reference, bareread] = await b.evaluate('[window.framegap, window.bareread]');
        assert.ok(bareread > 0 && bareread < 2 ** 30, `the bare page read ${bareread} bytes in half a second`);
        await b.open(places[place]);
        await b.evaluate(watchframes);
        await b.evaluate(plant);
        // When the page's own run starts each read of a stream, and when
        // Clear was pressed.
        await b.evaluate(`(() => {
            window.readsat = [];
            const read = ReadableStreamDefaultReader.prototype.read;
            ReadableStreamDefaultReader.prototype.read = function () {
                window.readsat.push(performance.now());
                return read.call(this);
            };
            document.getElementById('clear').addEventListener('click', () => { window.clearedat = performance.now(); }, { capture: true });
            return true;
        })()`);
        const bar = 'document.querySelector("#rows progress")?.value ?? 0';
        await b.choose('#files', [gib]);
        const end = Date.now() + 60_000;
        while (await b.evaluate(bar) === 0 && Date.now() < end)
            await new Promise((wake) => setTimeout(wake, 10));
        await b.evaluate(newgap);
        // The bar is looked at for half a second: from a warm cache a fast
        // engine may end the read within it, and then the bar goes.
        const seen = [];
        for (const until = Date.now() + 500; Date.now() < until; await pause(50))
            seen.push(await b.evaluate(bar));
        const reading = seen.filter((value) => value > 0 && value < 1);
        const gap = await b.evaluate('window.framegap');
        assert.ok(reading.length >= 2 && reading.at(-1) > reading[0], `the bar showed ${seen.join(', ')}`);
        const bound = Math.max(100, 2 * reference);
        assert.ok(gap <= bound, `${Math.round(gap)} ms between two frames, where the bare page had ${Math.round(reference)} ms`);
        await b.click('#clear');
        await b.evaluate(`(() => {
            window.nexttook = new Promise((done) => {
                document.getElementById('files').addEventListener('change', () => {
                    const start = performance.now();
                    const observer = new MutationObserver(() => {
                        if (document.querySelector('#rows td.ok, #rows td.bad') !== null) {
                            observer.disconnect();
                            done(performance.now() - start);
                        }
                    });
                    observer.observe(document.getElementById('rows'), { childList: true, subtree: true, characterData: true });
                }, { once: true });
            });
            return true;
        })()`);
        const workers = await b.evaluate('window.workersmade');
        await b.choose('#files', [path('game.m1')]);
        const took = await b.evaluate('window.nexttook');
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.m1')]);
        // Clear ends a worker's read as it ends the worker. The page's own
        // run must start no read 100 ms or more after Clear, and the page,
        // which knows its workers may not read, starts none to ask. The
        // next file's row then waits on the browser: a new worker's start,
        // and its first bytes, read after what it still had to do for the
        // long file (0.3 to 1 s in WebKit held to 2 cores, from disk and
        // from a server alike).
        if (inpage(b, place)) {
            assert.equal(await b.evaluate('window.workersmade'), workers, 'a worker started after Clear');
            await new Promise((wake) => setTimeout(wake, 500));
            const [before, late] = await b.evaluate('[window.readsat.filter((at) => at < window.clearedat).length, window.readsat.filter((at) => at >= window.clearedat + 100).length]');
            assert.ok(before > 0 && late === 0, `reads of the long file: ${before} before Clear, ${late} from 100 ms after it on`);
        }
        assert.ok(took <= 1000, `the next file's row came ${Math.round(took)} ms after its choice`);
        console.log(`  (frames at most ${Math.round(gap)} ms apart, the bare page's ${Math.round(reference)} ms; the next file's row ${Math.round(took)} ms after Clear)`);
    }],
    ['while many files are read the page draws their rows as they come, and frames keep coming', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(watchframes);
        await new Promise((wake) => setTimeout(wake, 300));
        // Giving the page a thousand files is the browser's own work: the
        // gap counts from the first rows on.
        await b.evaluate(watchdrawings);
        await b.choose('#files', many);
        await waitrows(b, many.length, 120);
        const seen = await b.evaluate('window.drawn');
        assert.ok(seen.some((done) => done > 0 && done < many.length), `the rows done at each drawing: ${seen.join(', ')}`);
        const gap = await b.evaluate('window.framegap');
        assert.ok(gap < 3000, `${Math.round(gap)} ms between two frames`);
        console.log(`  (the longest gap between two frames: ${Math.round(gap)} ms)`);
        await b.open(places[place]);
    }],
    ['while files are read slowly their rows come as they are read, in one drawing after another', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(plant);
        await b.evaluate(watchdrawings);
        await b.choose('#files', paced);
        await waitrows(b, paced.length, 120);
        const between = new Set((await b.evaluate('window.drawn')).filter((done) => done > 0 && done < paced.length));
        assert.ok(between.size >= 3, `the rows done at each drawing before the last: ${[...between].join(', ')}`);
        await b.open(places[place]);
    }],
    ['3,000 files chosen at once, or dropped as a folder, never freeze the page: frames at most the bare input\'s longest gap plus 100 ms apart (or twice it)', async (b, place) => {
        // The longest gap between frames from GIVE() until COUNT rows are
        // there and two more frames came, so that a gap still open counts.
        const gapof = async (url, give, count) => {
            await b.open(url);
            await b.evaluate(watchframes);
            await pause(300);
            await b.evaluate(newgap);
            await give();
            const end = Date.now() + 120_000;
            while (await b.evaluate(count) < crowd.length) {
                if (Date.now() > end)
                    throw new Error(`${await b.evaluate(count)} of ${crowd.length} rows after 120 s at ${url}`);
                await pause(50);
            }
            await b.evaluate('new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))');
            return b.evaluate('window.framegap');
        };
        const ways = [
            ['chosen', () => b.choose('#files', crowd)],
            ['dropped as a folder', () => b.evaluate(drop('body', [], 'crowd'))],
        ];
        // On two cores WebKit now and then holds a frame back for a second
        // while a page reads many files, even a few at a time (one try in
        // some thirty): a gap past the bound is measured once more, the bare
        // input's with it, and the case fails where it is past the bound
        // both times. A page that freezes does so every time.
        for (const [way, give] of ways) {
            const tries = [];
            let held = false;
            while (!held && tries.length < 2) {
                const reference = await gapof(variantat(place, 'barerows.html'), give, 'document.querySelectorAll("#rows tr").length');
                const gap = await gapof(places[place], give, 'document.querySelectorAll("#rows td.ok, #rows td.bad").length');
                tries.push(`${Math.round(gap)} ms between two frames, where the bare input had ${Math.round(reference)} ms`);
                // A loaded machine slows the engine's own work as much as
                // the page's: the bound grows with the bare input's gap.
                held = gap <= Math.max(reference + 100, 2 * reference);
            }
            assert.ok(held, `${way}: ${tries.join('; then ')}`);
            console.log(`  (${way}: ${tries.join('; then ')})`);
        }
        await b.open(places[place]);
    }],
    ['3,000 files chosen at once are read by the page at most 128 at a time, as it hands them to its workers or reads them itself: thousands at once stopped WebKit drawing for a second', async (b, place) => {
        const counting = `(() => {
            window.mostatonce = 0;
            let now = 0;
            const read = Blob.prototype.arrayBuffer;
            Blob.prototype.arrayBuffer = function () {
                now += 1;
                window.mostatonce = Math.max(window.mostatonce, now);
                const reading = read.call(this);
                const ended = () => { now -= 1; };
                reading.then(ended, ended);
                return reading;
            };
            return true;
        })()`;
        // A file read first, so that the workers have said whether they
        // may read files before the crowd comes.
        for (const [how, plants] of [['as the page reads', [counting]], ['where the workers may not read files', [counting, noreads]]]) {
            await b.open(places[place]);
            for (const each of plants)
                await b.evaluate(each);
            await b.choose('#files', [path('game.m1')]);
            await waitrows(b, 1);
            await b.choose('#files', crowd);
            await waitrows(b, crowd.length + 1, 120);
            assert.match(await text(b, 'summary'), /^3001 files: 3001 read, 0 not read\./, how);
            const most = await b.evaluate('window.mostatonce');
            assert.ok(most <= 128, `${how}: ${most} reads of files under way at once`);
        }
        await b.open(places[place]);
    }],
    ['3,000 files whose first bytes are still being asked for when Clear is pressed: no more are asked for', async (b, place) => {
        // Where the page asks for them (WebKit), it asks for a few at a time,
        // so that Clear comes while many are still to be asked for; where the
        // workers read their own files, the page asks for none.
        await b.evaluate(`(() => {
            window.slicedafter = 0;
            const slice = Blob.prototype.slice;
            Blob.prototype.slice = function (...args) {
                if (window.clearedat !== undefined)
                    window.slicedafter += 1;
                return slice.apply(this, args);
            };
            // Once the page's own handler of the click has run: a read that
            // ended just before it may still start another, as the page has
            // not seen Clear yet.
            document.addEventListener('click', (event) => {
                if (event.target.id === 'clear')
                    window.clearedat = performance.now();
            });
            return true;
        })()`);
        await b.choose('#files', crowd);
        await b.click('#clear');
        await pause(1000);
        assert.equal(await b.evaluate('window.slicedafter'), 0, 'first bytes asked for after Clear');
        assert.deepEqual(await b.evaluate(rowsnow), []);
        await b.open(places[place]);
    }],
    ['Clear empties the table and the summary, ends its sorting, and the next files are read in the order they came', async (b) => {
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1);
        await b.click('button.sort[data-key="year"]');
        await b.click('#clear');
        assert.deepEqual(await b.evaluate(rowsnow), []);
        assert.deepEqual(await b.evaluate('["results", "empty"].map((id) => document.getElementById(id).hidden)'), [true, false]);
        assert.equal(await text(b, 'summary'), '');
        assert.deepEqual(await b.evaluate('[...document.querySelectorAll("thead th")].map((th) => th.getAttribute("aria-sort"))'), [null, null, null, null]);
        // Sorted by year, game.h1 would come first.
        await b.choose('#files', [path('ten.m1'), path('game.h1')]);
        await waitrows(b, 2);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('ten.m1'), rowof('game.h1')]);
    }],
    ['a chosen folder: its files by their paths, in the order of their paths', async (b) => {
        const { page: tab } = b.playwright();
        await clear(b);
        await tab.setInputFiles('#folder', path('turns'));
        await waitrows(b, bypath.turns.length);
        assert.deepEqual(await b.evaluate(rowsnow), bypath.turns.map(rowof));
        // Else the same folder chosen again would read nothing.
        assert.equal(await b.evaluate('document.getElementById("folder").files.length'), 0, 'the files the input still holds');
        await clear(b);
        await tab.setInputFiles('#folder', path('mixed'));
        await waitrows(b, bypath.mixed.length);
        assert.deepEqual((await b.evaluate(rowsnow)).map(([name]) => name), bypath.mixed);
    }, blinkonly('only Playwright chooses a folder in a file input')],
    ['Save as CSV gives the browser kalvex.csv to download, and its bytes are the table', async (b, place) => {
        await b.open(places[place]);
        const { page: tab } = b.playwright();
        await b.choose('#files', [path('game.h1'), path('ten.m1')]);
        await waitrows(b, 2);
        const [download] = await Promise.all([tab.waitForEvent('download'), tab.click('#save')]);
        assert.equal(download.suggestedFilename(), 'kalvex.csv');
        await download.saveAs(path('saved.csv'));
        assert.equal(readFileSync(path('saved.csv'), 'utf8'), '\uFEFF"File","First year","Last year","Result","What Kalvex says"\r\n'
            + '"game.h1",2400,2437,"Year read","This file contains the years 2400 to 2437."\r\n'
            + '"ten.m1",,,"Not a Stars! file","File is not a Stars! data file."\r\n');
    }, blinkonly('only Playwright catches a download')],
    ['on a touch screen the headings sort by touch, and the page does not speak of dropping', async (b, place) => {
        const phone = await b.playwright().browser.newContext({ viewport: { width: 375, height: 700 }, hasTouch: true, isMobile: true });
        try {
            const small = await phone.newPage();
            await small.goto(places[place]);
            assert.equal(await small.isVisible('.drop'), false, 'a touch screen is told to drop');
            const shown = ['newer.m1', 'ten.m1', 'game.h1', 'game.m1'];
            await small.setInputFiles('#files', shown.map(path));
            await small.waitForFunction((n) => document.querySelectorAll('#rows td.ok, #rows td.bad').length >= n, shown.length);
            await small.tap('button.sort[data-key="year"]');
            assert.deepEqual(await small.$$eval('#rows td.name', (tds) => tds.map((td) => td.textContent)), ['game.h1', 'game.m1', 'newer.m1', 'ten.m1']);
        } finally {
            await phone.close();
        }
    }, blinkonly('only Playwright makes a touch screen')],
    ['no sideways scrolling from 320 px up in the dark scheme, in its own colours', async (b) => {
        const { page: tab } = b.playwright();
        await clear(b);
        await b.choose('#files', [...picked.map(path), path(longname)]);
        await waitrows(b, picked.length + 1);
        await tab.emulateMedia({ colorScheme: 'dark' });
        try {
            await fitsandshows(b, ['rgb(22, 23, 26)', 'rgb(111, 208, 138)', 'rgb(255, 139, 139)']);
        } finally {
            await tab.emulateMedia({ colorScheme: 'light' });
            await b.resize(1000, 800);
        }
    }, blinkonly('only Playwright sets the colour scheme')],
    ['Enter on “Choose files…” opens the browser\'s chooser, which takes many files', async (b, place) => {
        // A context of its own, so that a chooser left open there cannot
        // hold up the file inputs of the other pages.
        const keys = await b.playwright().browser.newContext({ viewport: { width: 1000, height: 800 } });
        try {
            const fresh = await keys.newPage();
            // Choosers are caught from the start: one that opened before the
            // catching began would be a real dialog, which a headless
            // browser never closes, and no later chooser would open.
            const opening = fresh.waitForEvent('filechooser', { timeout: 0 }).catch(() => null);
            await fresh.goto(places[place]);
            await fresh.focus('#choosefiles');
            await fresh.keyboard.press('Enter');
            const chooser = await opening;
            assert.equal(chooser.isMultiple(), true);
            await chooser.setFiles([path('game.m1')]);
            await fresh.waitForFunction(() => document.querySelectorAll('#rows td.ok, #rows td.bad').length === 1);
            assert.deepEqual(await fresh.evaluate(rowsnow), [rowof('game.m1')]);
        } finally {
            await keys.close();
        }
    }, blinkonly('only Playwright catches the browser\'s file chooser')],
    ['the page\'s workers may make no request either, and the page makes none beyond its own', async (b, place) => {
        const context = await b.playwright().browser.newContext({ viewport: { width: 1000, height: 800 } });
        try {
            const tab = await context.newPage();
            const requests = [];
            tab.on('request', (request) => requests.push(request.url()));
            await tab.goto(places[place]);
            await tab.setInputFiles('#files', [path('game.m1'), long]);
            await tab.waitForFunction(() => document.querySelectorAll('#rows td.ok, #rows td.bad').length === 2, null, { timeout: 60_000 });
            assert.ok(tab.workers().length > 0, 'a worker read the files');
            for (const worker of tab.workers())
                assert.equal(await worker.evaluate(() => fetch('data:text/plain,x').then(() => 'fetched', () => 'refused')), 'refused');
            assert.deepEqual(requests.filter((url) => !url.startsWith('blob:') && url !== places[place]), [], 'requests the page made');
        } finally {
            await context.close();
        }
    }, blinkonly('only Playwright runs code in a page\'s workers and sees every request a page makes')],
];

// The README's pictures: the files a player might choose, on a desktop and
// on a phone; no file in them that only the note under the table explains.
async function takepictures(b) {
    writeFileSync(path('short.m1'), Buffer.from(header(37, 0, 0).slice(0, 12)));
    const shown = ['game.m1', 'game.h1', 'short.m1', 'Spiel-Übersicht ☃.m1'].map(path);
    await b.open(places.disk);
    const { browser, page: tab } = b.playwright();
    await tab.setInputFiles('#files', shown);
    await waitrows(b, shown.length);
    await tab.setInputFiles('#folder', path('turns'));
    await waitrows(b, shown.length + bypath.turns.length);
    mkdirSync(pictures, { recursive: true });
    await tab.screenshot({ path: join(pictures, 'page.png'), fullPage: true });
    const phone = await browser.newContext({ viewport: { width: 375, height: 700 }, hasTouch: true, isMobile: true });
    try {
        const small = await phone.newPage();
        await small.goto(places.disk);
        await small.setInputFiles('#files', shown);
        await small.waitForFunction((n) => document.querySelectorAll('#rows td.ok, #rows td.bad').length >= n, shown.length);
        const [scroll, client] = await small.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
        assert.ok(scroll <= client, `the phone page is ${scroll} px wide in ${client}`);
        // A full-page shot would drop the touch emulation while it draws.
        await small.setViewportSize({ width: 375, height: await small.evaluate(() => document.documentElement.scrollHeight) });
        assert.equal(await small.isVisible('.drop'), false, 'a touch screen is told to drop');
        await small.screenshot({ path: join(pictures, 'page-phone.png') });
    } finally {
        await phone.close();
    }
}

const { bounded, ineach, end } = tally();
await ineach(chosen, async (b) => {
    for (const [where, url] of Object.entries(places)) {
        await b.open(url);
        for (const [what, run, only] of cases) {
            if (casefilter !== null && !casefilter.test(what))
                continue;
            if (only !== undefined && only.engine !== b.name) {
                console.log(`skipped in ${b.name}, from ${where}: ${what}: ${only.why}`);
                continue;
            }
            await bounded(`${b.name}, from ${where}: ${what}`, () => run(b, where));
        }
    }
    if (b.name === 'Blink' && casefilter === null)
        await bounded('Blink: the README\'s pictures, on a desktop and on a phone', () => takepictures(b));
});
server.close();
rmSync(dir, { recursive: true, force: true });
end('page test');
