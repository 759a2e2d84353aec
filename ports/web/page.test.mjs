// Tests the built page in headless Chromium, opened from disk, as a player
// or a host meets it: every row gives the year the native command prints
// with /h in a column of its own, its plain word and the command's sentence,
// in the order the files came; the summary names the years found; the
// headings sort by name and by year, by mouse, keyboard and touch; the CSV
// keeps every name as text, never as a formula; names are shown as text and
// isolated; chosen and dropped folders give one order, and a dropped folder
// that the browser will not read gets a row that says so, in its place;
// drops land anywhere; a long file shows its progress and Clear stops it at
// once; a single-year file is read no further than byte 18, and a file past
// 2 GiB to its end, through the browser's stream, with JavaScript Promise
// Integration or without it; a file the browser
// cannot read, and a worker that crashes, get their rows and the next file
// still gets its own; a page whose worker cannot start says so once; a
// browser without Uint8Array.fromBase64 runs it; the keyboard; no sideways
// scrolling on a phone, in light and dark; and the page's exact policy
// refuses every request. Each case has a time bound. Then it saves the
// port README's pictures, page.png and page-phone.png, into PICTURES.
// usage: node page.test.mjs PAGE.html KALVEX PICTURES
// Chromium is found on PATH, or named by KALVEX_CHROMIUM.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, utimesSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { header, says as sayswith, yearcell, yearsof } from './harness.mjs';

const [page, kalvex, pictures] = process.argv.slice(2).map((p) => resolve(p));
setTimeout(() => {
    console.error('page test: no end within 600 s');
    process.exit(1);
}, 600_000).unref();

const dir = mkdtempSync(join(tmpdir(), 'kalvex-page-'));
const files = {
    'game.m1': [...header(37, 0, 0), ...new Array(100).fill(0x1a), 2, 0, 37, 0],
    'game.h1': [...header(0, 0, 4), 1, ...new Array(300).fill(0x0d), 2, 0, 37, 0],
    'short.m1': header(37, 0, 0).slice(0, 12),
    'empty.m2': [],
    'notes.txt': [...Buffer.from('These are my notes about the game, not a Stars! file.\n')],
    'Spiel-Übersicht ☃.m1': [...header(10, 0, 0), 0],
    'a<b>&c.m1': [...header(11, 0, 0), 0],
    'newer.m1': [...header(38, 0, 0), 0],
};
// The plain word each file must get.
const words = {
    'game.m1': 'Year read',
    'game.h1': 'Year read',
    'short.m1': 'Not a Stars! file',
    'empty.m2': 'Not a Stars! file',
    'notes.txt': 'Year read',
    'Spiel-Übersicht ☃.m1': 'Year read',
};
for (const [name, bytes] of Object.entries(files))
    writeFileSync(join(dir, name), Buffer.from(bytes));
mkdirSync(join(dir, 'turns', 'later'), { recursive: true });
const turns = {
    'turns/b.m2': [...header(11, 0, 0), 0],
    'turns/a.m1': [...header(12, 0, 0), 0],
    'turns/later/c.h1': [...header(13, 0, 4), 0, 20, 0],
};
for (const [name, bytes] of Object.entries(turns))
    writeFileSync(join(dir, name), Buffer.from(bytes));
const folder = ['turns/a.m1', 'turns/b.m2', 'turns/later/c.h1'];
// A folder whose file a.m1 and subfolder a/ come in one order by their paths
// and in the other by their names.
mkdirSync(join(dir, 'mixed', 'a'), { recursive: true });
for (const name of ['mixed/a.m1', 'mixed/a/x.m1', 'mixed/b.m1'])
    writeFileSync(join(dir, name), Buffer.from([...header(14, 0, 0), 0]));
const mixed = ['mixed/a.m1', 'mixed/a/x.m1', 'mixed/b.m1'];

// A sparse run of years past 2 GiB: its header, then its last year 2437 in
// its final two bytes.
const huge = join(dir, 'huge.h1');
const hugesize = 2 ** 31 + 2 ** 20 + 5;
{
    const fd = openSync(huge, 'w');
    writeSync(fd, Buffer.from([...header(0, 0, 4), 1]), 0, 19, 0);
    writeSync(fd, Buffer.from([37, 0]), 0, 2, hugesize - 2);
    closeSync(fd);
}

// What the native command prints with /h: the page must say the same, and
// show the years it names.
const says = (path) => sayswith(kalvex, path);

const browser = await chromium.launch({
    executablePath: process.env.KALVEX_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
});

// The test's own eyes in the workers, put in before the page's script runs:
// every slice a worker takes of a file, and every stream it opens; and,
// where a case asks, a browser without some of what the page may use
// (code is run first in the page and in each worker made from its text).
function instrument(without) {
    const remove = (names) => {
        for (const name of names) {
            const [owner, property] = name.split('.');
            if (property === undefined)
                delete globalThis[owner];
            else
                delete globalThis[owner][property];
        }
    };
    remove(without.filter((name) => name !== 'WebAssembly.Suspending' && name !== 'WebAssembly.promising'));
    const watch = `(${remove})(${JSON.stringify(without)});self.slices=[];self.streams=0;{const s=Blob.prototype.slice;Blob.prototype.slice=function(a,b,c){self.slices.push([this.size,a,b]);return s.call(this,a,b,c);};const t=Blob.prototype.stream;Blob.prototype.stream=function(){self.streams+=1;return t.call(this);};}`;
    // The page itself takes each file's first bytes.
    self.slices = [];
    self.streams = 0;
    const slice = Blob.prototype.slice;
    Blob.prototype.slice = function (a, b, c) {
        self.slices.push([this.size, a, b]);
        return slice.call(this, a, b, c);
    };
    const RealBlob = window.Blob;
    window.Blob = class extends RealBlob {
        constructor(parts, options) {
            super(options?.type === 'text/javascript' ? [watch, ...parts] : parts, options);
        }
    };
}
async function opened(without = [], options = {}, address = url) {
    const context = await browser.newContext({ viewport: { width: 1000, height: 800 }, acceptDownloads: true, ...options });
    await context.addInitScript(instrument, without);
    const opened = await context.newPage();
    await opened.goto(address);
    return opened;
}
const url = pathToFileURL(page).href;
const tab = await opened();
const requests = [];
tab.on('request', (r) => requests.push(r.url()));

const rowsnow = (t = tab) => t.$$eval('#rows tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
// Rows that are done: their result is a word, not a progress bar.
const waitrows = (n, t = tab) => t.waitForFunction((count) => document.querySelectorAll('#rows td.ok, #rows td.bad').length >= count, n, { timeout: 0 });
// Clear is there only once the table has a row.
const clear = async (t = tab) => {
    if (await t.isVisible('#clear'))
        await t.click('#clear');
};
const row = (shown, path, word) => [shown, yearcell(says(path)), word, says(path)];

// What the workers of a page have done since they started, and the slices
// the page and its workers have taken of files.
const inworkers = async (t, what) => (await Promise.all(t.workers().map((w) => w.evaluate(what).catch(() => [])))).flat();
const slices = async (t = tab) => [...(await t.evaluate(() => self.slices)), ...(await inworkers(t, () => self.slices))];
const streams = async (t = tab) => (await inworkers(t, () => [self.streams])).reduce((a, b) => a + b, 0);

// Drops a DataTransfer of the named files on the element, as the browser
// would; whether the page took the drop (cancelled the default) comes back.
// A folder is made up, since a synthetic transfer cannot hold one: FOLDER
// names one of the folders above, and how the browser gives it: "entries"
// (its entries read), "handle" (its entries fail, as on a page opened from
// disk, and its file system handle works) or "neither".
async function drop(selector, names, folder = null, how = 'entries', t = tab) {
    const tree = {};
    for (const name of folder ? (folder === 'turns' ? ['turns/b.m2', 'turns/later/c.h1', 'turns/a.m1'] : ['mixed/b.m1', 'mixed/a/x.m1', 'mixed/a.m1']) : [])
        tree[name] = [...readFileSync(join(dir, name))];
    return t.evaluate(
        ({ selector, list, folder, tree, how }) => {
            const t = new DataTransfer();
            const bytes = (name) => new window.File([new Uint8Array(tree[name] ?? list.find(([n]) => n === name)[1])], name.split('/').pop());
            for (const [name] of list)
                t.items.add(bytes(name));
            let entry = null;
            let handle = null;
            if (folder) {
                t.items.add(new window.File([], folder));
                // The folder's entries and handle, each as the browser
                // gives them, built from the paths in the order given.
                const build = (prefix) => {
                    const names = new Set();
                    for (const path of Object.keys(tree))
                        if (path.startsWith(prefix))
                            names.add(path.slice(prefix.length).split('/')[0]);
                    return [...names].map((name) => (tree[prefix + name] ? { name, path: prefix + name } : { name, children: build(`${prefix}${name}/`) }));
                };
                const entryof = (node) => (node.children
                    ? { isFile: false, isDirectory: true, name: node.name, createReader: () => { let given = false; return { readEntries: (ok, fail) => { if (how !== 'entries') return fail(new DOMException('readEntries', 'EncodingError')); ok(given ? [] : node.children.map(entryof)); given = true; } }; } }
                    : { isFile: true, isDirectory: false, name: node.name, file: (ok) => ok(bytes(node.path)) });
                const handleof = (node) => (node.children
                    ? { kind: 'directory', name: node.name, values: async function* () { for (const child of node.children) yield handleof(child); } }
                    : { kind: 'file', name: node.name, getFile: async () => bytes(node.path) });
                const top = { name: folder, children: build(`${folder}/`) };
                entry = entryof(top);
                handle = handleof(top);
            }
            const target = document.querySelector(selector);
            const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: t });
            target.dispatchEvent(over);
            const dropped = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: t });
            // The page asks for the entries and handles as the drop arrives;
            // the folder is the item named like it.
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
        },
        { selector, list: names.map((name) => [name, files[name]]), folder, tree, how },
    );
}

// Parses CSV as a spreadsheet does: quoted cells with doubled quotes.
function parsecsv(text) {
    const lines = [];
    let cells = [];
    let cell = '';
    let quoted = false;
    for (let i = 0; i < text.length; ++i) {
        const c = text[i];
        if (quoted) {
            if (c === '"' && text[i + 1] === '"') {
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
        } else if (c === '\r' && text[i + 1] === '\n') {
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

const cases = [];
const test = (name, seconds, run) => cases.push({ name, seconds, run });
// What a case is doing, for the message when it overruns its bound.
let doing = '';
const step = (what) => { doing = what; };

// The summary the page must give for these files: the counts, then each
// last year with its number of files, newest first.
function summaryof(paths) {
    const plural = (n) => `${n} ${n === 1 ? 'file' : 'files'}`;
    const texts = paths.map(says);
    const read = texts.filter((t) => yearsof(t)[0] !== '').length;
    const years = new Map();
    for (const t of texts) {
        const last = yearsof(t)[1];
        if (last !== '')
            years.set(Number(last), (years.get(Number(last)) ?? 0) + 1);
    }
    const list = [...years].sort(([a], [b]) => b - a).map(([y, n]) => `${y}: ${plural(n)}`);
    return `${plural(paths.length)}: ${read} read, ${paths.length - read} not read.${list.length ? ` ${list.join(', ')}.` : ''}`;
}

test('an empty page says what to do, and starts no worker', 10, async () => {
    assert.equal(await tab.isVisible('#empty'), true);
    assert.match(await tab.textContent('#empty'), /No files yet/);
    assert.equal(await tab.isVisible('#results'), false);
    assert.match(await tab.textContent('#zone'), /Choose files…[\s\S]*Choose a folder…/);
    assert.equal(tab.workers().length, 0);
});

test('chosen files: rows in order, the year in its column, the command\'s own words, plain results, colours and a summary', 30, async () => {
    await clear();
    const picked = Object.keys(words);
    await tab.setInputFiles('#files', picked.map((name) => join(dir, name)));
    await waitrows(picked.length);
    assert.deepEqual(await rowsnow(), picked.map((name) => row(name, join(dir, name), words[name])));
    assert.deepEqual((await rowsnow()).slice(0, 2).map((r) => r[1]), ['2437', '2400–2437']);
    assert.equal(await tab.textContent('#summary'), summaryof(picked.map((name) => join(dir, name))));
    assert.equal(await tab.getAttribute('#summary', 'aria-live'), 'polite');
    const colours = await tab.$$eval('#rows td.status', (tds) => tds.map((td) => [td.className, getComputedStyle(td).color]));
    const read = ['status ok', 'rgb(23, 107, 44)'];
    const notread = ['status bad', 'rgb(161, 26, 26)'];
    assert.deepEqual(colours, picked.map((name) => (words[name] === 'Year read' ? read : notread)));
    // The single-year file is read no further than byte 18, in one slice.
    const single = (await slices()).filter(([size]) => size === files['game.m1'].length);
    assert.deepEqual(single, [[files['game.m1'].length, 0, 19]]);
});

test('one file: the summary counts it as one', 20, async () => {
    await clear();
    await tab.setInputFiles('#files', [join(dir, 'game.m1')]);
    await waitrows(1);
    assert.equal(await tab.textContent('#summary'), '1 file: 1 read, 0 not read. 2437: 1 file.');
});

test('names are shown as text, isolated from the text around them', 20, async () => {
    await clear();
    const mark = 'game\u200f.m1';
    writeFileSync(join(dir, mark), Buffer.from(files['game.m1']));
    await tab.setInputFiles('#files', [join(dir, 'a<b>&c.m1'), join(dir, mark)]);
    await waitrows(2);
    assert.deepEqual(await rowsnow(), [row('a<b>&c.m1', join(dir, 'a<b>&c.m1'), 'Year read'), row(mark, join(dir, mark), 'Year read')]);
    const names = await tab.$$eval('#rows td.name', (tds) => tds.map((td) => [td.children.length, td.firstElementChild?.localName,
        td.firstElementChild?.children.length, getComputedStyle(td.firstElementChild).unicodeBidi]));
    assert.deepEqual(names, [[1, 'bdi', 0, 'isolate'], [1, 'bdi', 0, 'isolate']]);
});

test('the headings sort by name and by year, each way, by mouse, keyboard and touch, with aria-sort', 40, async () => {
    await clear();
    const picked = ['newer.m1', 'short.m1', 'game.h1', 'Spiel-Übersicht ☃.m1', 'game.m1'];
    await tab.setInputFiles('#files', picked.map((name) => join(dir, name)));
    await waitrows(picked.length);
    const names = async () => (await rowsnow()).map((r) => r[0]);
    const sorts = () => tab.$$eval('thead th', (ths) => ths.map((th) => th.getAttribute('aria-sort')));
    await tab.click('button.sort[data-key="name"]');
    assert.deepEqual(await names(), ['game.h1', 'game.m1', 'newer.m1', 'short.m1', 'Spiel-Übersicht ☃.m1']);
    assert.deepEqual(await sorts(), ['ascending', null, null, null]);
    await tab.click('button.sort[data-key="name"]');
    assert.deepEqual(await names(), ['Spiel-Übersicht ☃.m1', 'short.m1', 'newer.m1', 'game.m1', 'game.h1']);
    assert.deepEqual(await sorts(), ['descending', null, null, null]);
    // By the keyboard: the year heading's button, focused, takes Enter. A
    // run sorts by its last year, then its first; no year comes last.
    await tab.focus('button.sort[data-key="year"]');
    await tab.keyboard.press('Enter');
    assert.deepEqual(await names(), ['Spiel-Übersicht ☃.m1', 'game.h1', 'game.m1', 'newer.m1', 'short.m1']);
    assert.deepEqual(await sorts(), [null, 'ascending', null, null]);
    await tab.keyboard.press('Enter');
    assert.deepEqual(await names(), ['newer.m1', 'game.m1', 'game.h1', 'Spiel-Übersicht ☃.m1', 'short.m1']);
    assert.deepEqual(await sorts(), [null, 'descending', null, null]);
    // A row that comes while the table is sorted goes to its place.
    await tab.setInputFiles('#files', [join(dir, 'a<b>&c.m1')]);
    await waitrows(picked.length + 1);
    assert.deepEqual(await names(), ['newer.m1', 'game.m1', 'game.h1', 'a<b>&c.m1', 'Spiel-Übersicht ☃.m1', 'short.m1']);
    // By touch, on a phone, where the headings stay.
    const phone = await opened([], { viewport: { width: 375, height: 700 }, hasTouch: true, isMobile: true });
    await phone.setInputFiles('#files', picked.map((name) => join(dir, name)));
    await waitrows(picked.length, phone);
    await phone.tap('button.sort[data-key="year"]');
    assert.deepEqual((await rowsnow(phone)).map((r) => r[0]), ['Spiel-Übersicht ☃.m1', 'game.h1', 'game.m1', 'newer.m1', 'short.m1']);
    await phone.context().close();
});

test('Save as CSV: a byte-order mark, the years as numbers, every name kept as text', 30, async () => {
    await clear();
    const hostile = ['=2+3', '=HYPERLINK("https:evil.invalid","game.m1")', '=1+1.m1', '+1.m1', '-1.m1', '@SUM(A1).m1',
        '\tx.m1', '\rx.m1', 'say "hi" and "bye".m1', 'Spiel-Übersicht ☃.m1'];
    for (const name of hostile)
        writeFileSync(join(dir, name), Buffer.from(files['game.h1']));
    await tab.setInputFiles('#files', [...hostile, 'short.m1'].map((name) => join(dir, name)));
    await waitrows(hostile.length + 1);
    const [download] = await Promise.all([tab.waitForEvent('download'), tab.click('#save')]);
    const saved = join(dir, 'saved.csv');
    await download.saveAs(saved);
    const bytes = readFileSync(saved);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'a UTF-8 byte-order mark');
    const text = bytes.subarray(3).toString('utf8');
    assert.deepEqual(parsecsv(text), [
        ['File', 'First year', 'Last year', 'Result', 'What Kalvex says'],
        ...hostile.map((name) => [/^[=+\-@\t\r]/.test(name) ? `'${name}` : name, '2400', '2437', 'Year read', 'This file contains the years 2400 to 2437.']),
        ['short.m1', '', '', 'Not a Stars! file', 'File is not a Stars! data file.'],
    ]);
    // Years are bare numbers; every text is quoted.
    assert.match(text.split('\r\n')[1], /^"'=2\+3",2400,2437,"Year read","This file contains the years 2400 to 2437\."$/);
    assert.match(text.split('\r\n')[2], /^"'=HYPERLINK\(""https:evil\.invalid"",""game\.m1""\)",2400,2437,/);
});

test('Clear empties the table', 20, async () => {
    await tab.setInputFiles('#files', [join(dir, 'game.m1')]);
    await waitrows(1);
    await clear();
    assert.equal((await rowsnow()).length, 0);
    assert.equal(await tab.isVisible('#empty'), true);
    assert.equal(await tab.textContent('#summary'), '');
});

test('a chosen folder: its files by their paths, in the order of their paths', 20, async () => {
    await clear();
    await tab.setInputFiles('#folder', join(dir, 'turns'));
    await waitrows(folder.length);
    assert.deepEqual(await rowsnow(), folder.map((shown) => row(shown, join(dir, shown), 'Year read')));
    await clear();
    await tab.setInputFiles('#folder', join(dir, 'mixed'));
    await waitrows(mixed.length);
    assert.deepEqual((await rowsnow()).map((r) => r[0]), mixed);
});

test('a dropped folder: every parent folder in the path, the chosen folder\'s order, in its place among the files', 30, async () => {
    await clear();
    assert.equal(await drop('#zone', ['game.m1'], 'turns'), true);
    await waitrows(1 + folder.length);
    assert.deepEqual(await rowsnow(), [row('game.m1', join(dir, 'game.m1'), 'Year read'),
        ...folder.map((shown) => row(shown, join(dir, shown), 'Year read'))]);
    await clear();
    assert.equal(await drop('#zone', [], 'mixed'), true);
    await waitrows(mixed.length);
    assert.deepEqual((await rowsnow()).map((r) => r[0]), mixed);
});

test('a folder dropped on the page opened from disk: read by its handle, or else a row that says why, in its place', 30, async () => {
    await clear();
    assert.equal(await drop('#zone', ['game.m1'], 'turns', 'handle'), true);
    await waitrows(1 + folder.length);
    assert.deepEqual((await rowsnow()).map((r) => r[0]), ['game.m1', ...folder]);
    await clear();
    assert.equal(await drop('#zone', ['game.h1', 'short.m1'], 'turns', 'neither'), true);
    await waitrows(3);
    const got = await rowsnow();
    assert.deepEqual(got.map((r) => r[0]), ['game.h1', 'short.m1', 'turns/']);
    assert.deepEqual(got[2].slice(1), ['', 'Cannot be read',
        'This browser does not let a page opened from disk read a dropped folder. Choose the folder with “Choose a folder…” instead.']);
});

test('files dropped outside the zone are read, and the drop never leaves the page', 20, async () => {
    await clear();
    assert.equal(await drop('h1', ['game.h1', 'short.m1']), true, 'the page takes the drop');
    await waitrows(2);
    assert.equal(await drop('#summary', ['game.m1']), true, 'the page takes the drop');
    await waitrows(3);
    assert.deepEqual(await rowsnow(), [
        row('game.h1', join(dir, 'game.h1'), 'Year read'),
        row('short.m1', join(dir, 'short.m1'), 'Not a Stars! file'),
        row('game.m1', join(dir, 'game.m1'), 'Year read'),
    ]);
    assert.equal(tab.url(), url);
});

// The huge file through one page: to its end, its progress shown on the way
// with Clear there, its header and then the stream of the whole file.
async function readhuge(t) {
    await clear(t);
    await t.setInputFiles('#files', [huge, join(dir, 'game.m1')]);
    step('waiting for the progress bar');
    await t.waitForFunction(() => document.querySelector('#rows progress')?.value > 0, null, { timeout: 0 });
    // A bar full from its first moment would tell nothing.
    const first = await t.evaluate(() => document.querySelector('#rows progress')?.value ?? 0);
    assert.ok(first < 1, `the bar first shows ${first}`);
    assert.equal(await t.isVisible('#clear'), true, 'Clear is there while the first file is read');
    step('waiting for the rows');
    await waitrows(2, t);
    const got = await rowsnow(t);
    assert.deepEqual(got[0], ['huge.h1', '2400–2437', 'Year read', 'This file contains the years 2400 to 2437.']);
    assert.deepEqual(got[1], row('game.m1', join(dir, 'game.m1'), 'Year read'));
    assert.equal(await t.$$eval('#rows progress', (bars) => bars.length), 0);
    const taken = (await slices(t)).filter(([size]) => size === hugesize);
    assert.deepEqual(taken, [[hugesize, 0, 19]], 'its header, then the stream of the whole file');
    assert.equal(await streams(t), 1);
}

test('a file changed while it is read: the browser refuses the rest, and the row says so in the page\'s words', 120, async () => {
    const changing = join(dir, 'changing.h1');
    const fd = openSync(changing, 'w');
    writeSync(fd, Buffer.from([...header(12, 0, 4), 0]), 0, 19, 0);
    // Not the huge file's size, which its own case counts the slices of.
    writeSync(fd, Buffer.from([37, 0]), 0, 2, hugesize - 9);
    closeSync(fd);
    await clear();
    await tab.setInputFiles('#files', [changing, join(dir, 'game.m1')]);
    await tab.waitForFunction(() => document.querySelector('#rows progress')?.value > 0, null, { timeout: 0 });
    writeFileSync(changing, Buffer.from([...header(12, 0, 0), 0, 0]));
    utimesSync(changing, new Date(), new Date(Date.now() + 60_000));
    await waitrows(2);
    const got = await rowsnow();
    assert.deepEqual(got[0].slice(0, 3), ['changing.h1', '', 'Cannot be read']);
    // Chromium fails the read, or ends its stream of the file early.
    assert.match(got[0][3], /^This browser did not let the page read this file \((NotReadableError: .+|Error: the browser’s stream of this file ended before the file)\)\.$/);
    assert.deepEqual(got[1], row('game.m1', join(dir, 'game.m1'), 'Year read'));
    rmSync(changing);
});

test('a file past 2 GiB through the stream, to its end, with its progress; the next one still read', 300, async () => {
    await readhuge(tab);
});

test('the same in a browser without JavaScript Promise Integration: the command still waits on the stream', 300, async () => {
    const plain = await opened(['WebAssembly.Suspending', 'WebAssembly.promising']);
    await readhuge(plain);
    await plain.context().close();
});

test('Clear stops the file being read at once, and the next file is read straight away', 60, async () => {
    await clear();
    await tab.setInputFiles('#files', [huge]);
    await tab.waitForFunction(() => document.querySelector('#rows progress') !== null, null, { timeout: 0 });
    const reading = tab.workers();
    const closed = Promise.all(reading.map((w) => new Promise((done) => w.once('close', done))));
    await tab.click('#clear');
    step('waiting for the reading workers to end');
    await closed;
    assert.equal((await rowsnow()).length, 0);
    await tab.setInputFiles('#files', [join(dir, 'game.m1')]);
    await waitrows(1);
    assert.deepEqual(await rowsnow(), [row('game.m1', join(dir, 'game.m1'), 'Year read')]);
});

test('a worker that crashes fails the file it had, and the next file gets a new one', 30, async () => {
    await clear();
    await tab.setInputFiles('#files', [join(dir, 'game.m1')]);
    await waitrows(1);
    await Promise.all(tab.workers().map((w) => w.evaluate(() => {
        self.onmessage = () => {
            throw new Error('a crash, planted by the test');
        };
    })));
    await tab.setInputFiles('#files', [join(dir, 'game.h1')]);
    await waitrows(2);
    await tab.setInputFiles('#files', [join(dir, 'game.m1')]);
    await waitrows(3);
    const got = await rowsnow();
    assert.deepEqual(got[1], ['game.h1', '', 'Cannot be read', 'This browser did not let the page read this file (its background worker stopped).']);
    assert.deepEqual(got[2], row('game.m1', join(dir, 'game.m1'), 'Year read'));
});

test('a run that throws inside a worker answers for its own file, and the worker reads the next one', 30, async () => {
    await clear();
    await tab.setInputFiles('#files', [join(dir, 'game.m1')]);
    await waitrows(1);
    // The shim decodes the name the command opens, halfway into its run.
    await Promise.all(tab.workers().map((w) => w.evaluate(() => {
        self.realdecode = TextDecoder.prototype.decode;
        TextDecoder.prototype.decode = function () {
            throw new Error('a failure, planted by the test');
        };
    })));
    await tab.setInputFiles('#files', [join(dir, 'game.h1')]);
    await waitrows(2);
    await Promise.all(tab.workers().map((w) => w.evaluate(() => {
        TextDecoder.prototype.decode = self.realdecode;
    })));
    await tab.setInputFiles('#files', [join(dir, 'game.m1')]);
    await waitrows(3);
    const got = await rowsnow();
    assert.deepEqual(got[1], ['game.h1', '', 'Cannot be read',
        'This browser did not let the page read this file (Error: a failure, planted by the test).']);
    assert.deepEqual(got[2], row('game.m1', join(dir, 'game.m1'), 'Year read'));
});

test('a worker that crashes when no new one can start: the rows read stay, with Clear and Save, and the page says so once', 30, async () => {
    const t = await opened();
    await t.setInputFiles('#files', [join(dir, 'game.m1'), join(dir, 'game.h1')]);
    await waitrows(2, t);
    await t.evaluate(() => {
        window.Worker = class {
            constructor() {
                throw new Error('no more workers, planted by the test');
            }
        };
    });
    await Promise.all(t.workers().map((w) => w.evaluate(() => {
        self.onmessage = () => {
            throw new Error('a crash, planted by the test');
        };
    })));
    await t.setInputFiles('#files', [join(dir, 'short.m1'), join(dir, 'game.m1')]);
    await t.waitForSelector('#nowork', { state: 'visible' });
    await t.waitForTimeout(500);
    const got = await rowsnow(t);
    assert.deepEqual(got.slice(0, 2), [row('game.m1', join(dir, 'game.m1'), 'Year read'), row('game.h1', join(dir, 'game.h1'), 'Year read')]);
    assert.ok(got.slice(2).every(([, , word]) => word === 'Cannot be read'), `the rows after: ${JSON.stringify(got.slice(2))}`);
    assert.equal(await t.isVisible('#results'), true, 'the table');
    assert.equal(await t.isVisible('#save'), true, 'Save as CSV');
    assert.equal(await t.isVisible('#clear'), true, 'Clear');
    assert.equal(await t.textContent('#nowork'),
        'This browser stopped the page’s background worker and does not let it start another, so no more files can be read here. The rows below stay; open the page again to read more.');
    assert.doesNotMatch(await t.textContent('#summary'), /still to read/);
    await t.context().close();
});

test('a stream that ends before its file does is a failed read, not a last year', 30, async () => {
    const cut = join(dir, 'cut.h1');
    const size = 4 * 1024 * 1024;
    const bytes = Buffer.alloc(size);
    Buffer.from([...header(0, 0, 4), 1]).copy(bytes);
    bytes.writeUInt16LE(37, size - 2);
    writeFileSync(cut, bytes);
    await clear();
    await tab.setInputFiles('#files', [join(dir, 'game.m1')]);
    await waitrows(1);
    // Each stream the workers open ends after its first chunk.
    await Promise.all(tab.workers().map((w) => w.evaluate(() => {
        const real = Blob.prototype.stream;
        Blob.prototype.stream = function () {
            const reader = real.call(this).getReader();
            let given = false;
            return new ReadableStream({
                async pull(controller) {
                    const { value } = await reader.read();
                    if (given) {
                        controller.close();
                    } else {
                        given = true;
                        controller.enqueue(value);
                    }
                },
            });
        };
    })));
    await tab.setInputFiles('#files', [cut]);
    await waitrows(2);
    assert.deepEqual((await rowsnow())[1], ['cut.h1', '', 'Cannot be read',
        'This browser did not let the page read this file (Error: the browser’s stream of this file ended before the file).']);
});

test('a page whose worker cannot start says so once, and starts no end of workers', 30, async () => {
    for (const [what, without, strictpolicy] of [
        ['a policy without workers', [], true],
        ['a browser without workers', ['Worker'], false],
    ]) {
        step(what);
        let target = url;
        if (strictpolicy) {
            const strict = join(dir, 'noworkers.html');
            writeFileSync(strict, readFileSync(page, 'utf8').replace("worker-src blob:", "worker-src 'none'"));
            target = pathToFileURL(strict).href;
        }
        const t = await opened(without, {}, target);
        let errors = 0;
        t.on('console', (m) => { errors += m.type() === 'error' ? 1 : 0; });
        await t.setInputFiles('#files', [join(dir, 'game.m1'), join(dir, 'game.h1')]);
        await t.waitForSelector('#nowork', { state: 'visible' });
        await t.waitForTimeout(1000);
        assert.match(await t.textContent('#nowork'), /does not let this page start the background worker/);
        assert.equal((await rowsnow(t)).length, 0, `${what}: no rows`);
        assert.ok(errors <= 4, `${what}: ${errors} console errors in a second`);
        await t.context().close();
    }
});

test('a browser without Uint8Array.fromBase64 still runs the page', 30, async () => {
    const older = await opened(['Uint8Array.fromBase64']);
    assert.equal(await older.evaluate(() => 'fromBase64' in Uint8Array), false);
    await older.setInputFiles('#files', [join(dir, 'game.h1')]);
    await waitrows(1, older);
    assert.deepEqual(await rowsnow(older), [row('game.h1', join(dir, 'game.h1'), 'Year read')]);
    assert.equal((await inworkers(older, () => ['fromBase64' in Uint8Array]))[0], false);
    await older.context().close();
});

test('the buttons work from the keyboard, with their focus in sight', 30, async () => {
    // A fresh page for each button, reached by Tab from the top as a
    // keyboard user reaches it, in a context of its own, so that a chooser
    // left open there cannot hold up the file inputs of the other pages.
    const keys = await browser.newContext({ viewport: { width: 1000, height: 800 } });
    for (const [id, tabs] of [['choosefiles', 1], ['choosefolder', 2]]) {
        step(`opening a page for ${id}`);
        const fresh = await keys.newPage();
        // Choosers are caught from the start: one that opened before the
        // catching began would be a real dialog, which a headless browser
        // never closes, and no later chooser would open.
        const chosen = fresh.waitForEvent('filechooser', { timeout: 0 }).catch(() => null);
        await fresh.goto(url);
        step(`tabbing to ${id}`);
        await fresh.click('h1');
        for (let i = 0; i < tabs; ++i)
            await fresh.keyboard.press('Tab');
        assert.equal(await fresh.evaluate(() => document.activeElement.id), id);
        const ring = await fresh.evaluate(() => {
            const style = getComputedStyle(document.activeElement);
            const box = document.activeElement.getBoundingClientRect();
            return [style.outlineStyle, box.left - parseFloat(style.outlineOffset) - parseFloat(style.outlineWidth) >= 0];
        });
        assert.deepEqual(ring, ['solid', true], `the focus ring of ${id}`);
        if (id === 'choosefiles') {
            step('pressing Enter for the files chooser');
            await fresh.keyboard.press('Enter');
            const chooser = await chosen;
            step('choosing a file');
            assert.equal(chooser.isMultiple(), true);
            await chooser.setFiles([join(dir, 'game.m1')]);
            step('waiting for its row');
            await fresh.waitForFunction(() => document.querySelectorAll('#rows tr').length === 1);
            assert.deepEqual(await fresh.$$eval('#rows td.name', (tds) => tds.map((td) => td.textContent)), ['game.m1']);
        } else {
            // That Enter reaches the folder input is what the page
            // controls; the folder picker itself is tried above.
            await fresh.evaluate(() => {
                const input = document.getElementById('folder');
                window.reached = new Promise((done) => input.addEventListener('click', (event) => {
                    event.preventDefault();
                    done(input.webkitdirectory);
                }, { once: true }));
            });
            step('pressing Enter for the folder input');
            await fresh.keyboard.press('Enter');
            assert.equal(await fresh.evaluate(() => window.reached), true, 'Enter reaches the folder input');
        }
    }
});

test('no sideways scrolling from 320 px up, in light and dark, a long name without blanks too', 30, async () => {
    await clear();
    const long = `${'TurnOfTheGreatGalacticWar'.repeat(8)}.m1`;
    writeFileSync(join(dir, long), Buffer.from(files['game.m1']));
    const picked = [...Object.keys(words), long];
    await tab.setInputFiles('#files', picked.map((name) => join(dir, name)));
    await waitrows(picked.length);
    for (const scheme of ['light', 'dark']) {
        await tab.emulateMedia({ colorScheme: scheme });
        for (const width of [320, 375, 1000]) {
            await tab.setViewportSize({ width, height: 700 });
            const [scroll, client] = await tab.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
            assert.ok(scroll <= client, `${scheme} at ${width} px: ${scroll} px wide in ${client}`);
        }
        const [paper, ok, bad] = await tab.evaluate(() => [getComputedStyle(document.body).backgroundColor,
            getComputedStyle(document.querySelector('td.ok')).color, getComputedStyle(document.querySelector('td.bad')).color]);
        assert.deepEqual([paper, ok, bad], scheme === 'light'
            ? ['rgb(251, 251, 248)', 'rgb(23, 107, 44)', 'rgb(161, 26, 26)']
            : ['rgb(22, 23, 26)', 'rgb(111, 208, 138)', 'rgb(255, 139, 139)']);
    }
    await tab.emulateMedia({ colorScheme: 'light' });
    await tab.setViewportSize({ width: 1000, height: 800 });
});

test('the page\'s policy is the strict one and refuses every request, in the page and in its workers', 20, async () => {
    assert.equal(await tab.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content'),
        "default-src 'none'; script-src 'unsafe-inline' 'wasm-unsafe-eval'; worker-src blob:; connect-src blob:; style-src 'unsafe-inline'; img-src data:; form-action 'none'");
    await tab.setInputFiles('#files', [join(dir, 'game.m1')]);
    await waitrows(1);
    const worker = tab.workers()[0];
    const refused = tab.evaluate(() => new Promise((done) => document.addEventListener('securitypolicyviolation', (e) => done(e.violatedDirective), { once: true })));
    assert.equal(await tab.evaluate(() => fetch('data:text/plain,x').then(() => 'fetched', () => 'refused')), 'refused');
    assert.match(await refused, /connect-src|default-src/);
    assert.equal(await worker.evaluate(() => fetch('data:text/plain,x').then(() => 'fetched', () => 'refused')), 'refused');
    assert.deepEqual(requests.filter((r) => !r.startsWith('blob:') && r !== url), [], 'requests the page made');
});

let failed = 0;
for (const { name, seconds, run } of cases) {
    let timer;
    try {
        doing = '';
        await Promise.race([run(), new Promise((_, fail) => { timer = setTimeout(() => fail(new Error(`no end within ${seconds} s, while ${doing || 'starting'}`)), seconds * 1000); })]);
        console.log(`ok: ${name}`);
    } catch (error) {
        failed += 1;
        console.error(`FAILED: ${name}: ${error.message}`);
    } finally {
        clearTimeout(timer);
    }
}

// The README's pictures: the files a player might choose, on a desktop and
// on a phone; no file in them that only the note under the table explains.
try {
    await clear();
    const shown = ['game.m1', 'game.h1', 'short.m1', 'Spiel-Übersicht ☃.m1'];
    await tab.setInputFiles('#files', shown.map((name) => join(dir, name)));
    await waitrows(shown.length);
    await tab.setInputFiles('#folder', join(dir, 'turns'));
    await waitrows(shown.length + folder.length);
    mkdirSync(pictures, { recursive: true });
    await tab.screenshot({ path: join(pictures, 'page.png'), fullPage: true });
    // A phone: a touch screen, where nothing is dropped and the page does
    // not speak of dropping.
    const phone = await browser.newContext({ viewport: { width: 375, height: 700 }, hasTouch: true, isMobile: true });
    const small = await phone.newPage();
    await small.goto(url);
    assert.equal(await small.isVisible('.drop'), false, 'a touch screen is told to drop');
    await small.setInputFiles('#files', shown.map((name) => join(dir, name)));
    await small.waitForFunction((n) => document.querySelectorAll('#rows tr').length >= n, shown.length);
    const [scroll, client] = await small.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
    assert.ok(scroll <= client, `the phone page is ${scroll} px wide in ${client}`);
    // A full-page shot would drop the touch emulation while it draws.
    await small.setViewportSize({ width: 375, height: await small.evaluate(() => document.documentElement.scrollHeight) });
    assert.equal(await small.isVisible('.drop'), false, 'a touch screen is told to drop');
    await small.screenshot({ path: join(pictures, 'page-phone.png') });
    console.log('ok: the pictures, and a phone that is not told to drop');
} catch (error) {
    failed += 1;
    console.error(`FAILED: the pictures: ${error.message}`);
}
await browser.close();
rmSync(dir, { recursive: true, force: true });
console.log(`page test: ${cases.length - failed} of ${cases.length} cases passed; pictures in ${pictures}`);
process.exit(failed === 0 ? 0 : 1);
