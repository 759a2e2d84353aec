// Tests the built page in headless Chromium, opened from disk, as a player
// meets it: every row says what the native command prints with /h, in the
// order the files came, with the plain word for it and its colour; names
// are shown as text; chosen and dropped folders keep their paths; drops
// land anywhere and never replace the page; the worker reads each file in
// slices of at most 8 MiB, a single-year file no further than byte 18, and
// a file past 2 GiB to its end; a file the
// browser cannot read gets its row and the next file still gets its own;
// the controls work from the keyboard with their focus in sight; Clear and
// Save as CSV; no sideways scrolling on a phone, in light and dark; and the
// page's policy refuses every request. Each case has a time bound. Then it
// saves the port README's pictures, page.png and page-phone.png, into PICTURES.
// usage: node page.test.mjs PAGE.html KALVEX PICTURES
// Chromium is found on PATH, or named by KALVEX_CHROMIUM.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, utimesSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [page, kalvex, pictures] = process.argv.slice(2).map((p) => resolve(p));
setTimeout(() => {
    console.error('page test: no end within 600 s');
    process.exit(1);
}, 600_000).unref();

const dir = mkdtempSync(join(tmpdir(), 'kalvex-page-'));
const header = (low, high, flags) => [0x10, 0x20, 0x4a, 0x33, 0x4a, 0x33, 0, 0, 0, 0, 0, 0, low, high, 0, 0, 0, flags];
const files = {
    'game.m1': [...header(37, 0, 0), ...new Array(100).fill(0x1a), 2, 0, 37, 0],
    'game.h1': [...header(0, 0, 4), 1, ...new Array(300).fill(0x0d), 2, 0, 37, 0],
    'short.m1': header(37, 0, 0).slice(0, 12),
    'empty.m2': [],
    'notes.txt': [...Buffer.from('These are my notes about the game, not a Stars! file.\n')],
    'Spiel-Übersicht ☃.m1': [...header(10, 0, 0), 0],
    'a<b>&c.m1': [...header(11, 0, 0), 0],
    'changing.m1': [...header(12, 0, 0), 0],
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

// What the native command prints with /h: the page must say the same.
function says(path) {
    return spawnSync(kalvex, [path, '/h'], { encoding: 'utf8' }).stdout.replace(/\n$/, '');
}

const browser = await chromium.launch({
    executablePath: process.env.KALVEX_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext({ viewport: { width: 1000, height: 800 }, acceptDownloads: true });
const tab = await context.newPage();
const url = pathToFileURL(page).href;
const requests = [];
tab.on('request', (r) => requests.push(r.url()));
const workerready = tab.waitForEvent('worker');
await tab.goto(url);
const worker = await workerready;

const rowsnow = () => tab.$$eval('#rows tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
const waitrows = (n) => tab.waitForFunction((count) => document.querySelectorAll('#rows tr').length >= count, n, { timeout: 0 });
// Clear is there only once the table has a row.
const clear = async () => {
    if (await tab.isVisible('#clear'))
        await tab.click('#clear');
};
const row = (shown, path, word) => [shown, word, says(path)];

// The slices the worker takes of the files, from here on.
async function watchslices() {
    await worker.evaluate(() => {
        self.slices = [];
        if (!self.realslice) {
            self.realslice = Blob.prototype.slice;
            Blob.prototype.slice = function (start, end, type) {
                self.slices.push([this.size, start, end]);
                return self.realslice.call(this, start, end, type);
            };
        }
    });
}
const slices = () => worker.evaluate(() => self.slices);

// Drops a DataTransfer of the named files on the element, as the browser
// would; whether the page took the drop (cancelled the default) comes back.
async function drop(selector, names, folders = false) {
    return tab.evaluate(
        ({ selector, list, folders }) => {
            const t = new DataTransfer();
            for (const [name, bytes] of list)
                t.items.add(new window.File([new Uint8Array(bytes)], name));
            let turns = null;
            if (folders) {
                // A folder "turns" with a subfolder, listed out of order, as
                // the browser's entries give them; a synthetic transfer
                // cannot hold a folder itself.
                const file = (name, bytes) => ({ isFile: true, isDirectory: false, name, file: (ok) => ok(new window.File([new Uint8Array(bytes)], name)) });
                const directory = (name, children) => ({
                    isFile: false, isDirectory: true, name,
                    createReader: () => { let given = false; return { readEntries: (ok) => { ok(given ? [] : children); given = true; } }; },
                });
                const [b, a, c] = list.map(([name, bytes]) => file(name.split('/').pop(), bytes));
                turns = directory('turns', [b, directory('later', [c]), a]);
                for (let i = t.items.length - 1; i > 0; --i)
                    t.items.remove(i);
            }
            const target = document.querySelector(selector);
            const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: t });
            target.dispatchEvent(over);
            const dropped = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: t });
            // The page asks for the entries as the drop arrives.
            const real = DataTransferItem.prototype.webkitGetAsEntry;
            if (folders)
                DataTransferItem.prototype.webkitGetAsEntry = () => turns;
            target.dispatchEvent(dropped);
            DataTransferItem.prototype.webkitGetAsEntry = real;
            return over.defaultPrevented && dropped.defaultPrevented;
        },
        { selector, list: names.map((name) => [name, files[name] ?? turns[name]]), folders },
    );
}

const cases = [];
const test = (name, seconds, run) => cases.push({ name, seconds, run });
// What a case is doing, for the message when it overruns its bound.
let doing = '';
const step = (what) => { doing = what; };

test('an empty page says what to do', 10, async () => {
    assert.equal(await tab.isVisible('#empty'), true);
    assert.match(await tab.textContent('#empty'), /No files yet/);
    assert.equal(await tab.isVisible('#results'), false);
    assert.match(await tab.textContent('#zone'), /Choose files…[\s\S]*Choose a folder…/);
});

test('chosen files: rows in order, the command\'s own words, plain results, colours and a summary', 30, async () => {
    await clear();
    const picked = Object.keys(words);
    await watchslices();
    await tab.setInputFiles('#files', picked.map((name) => join(dir, name)));
    await waitrows(picked.length);
    assert.deepEqual(await rowsnow(), picked.map((name) => row(name, join(dir, name), words[name])));
    assert.equal(says(join(dir, 'game.m1')), 'The year is 2437.');
    assert.equal(says(join(dir, 'game.h1')), 'This file contains the years 2400 to 2437.');
    assert.equal(await tab.textContent('#summary'), '6 files: 4 read, 2 not read.');
    const colours = await tab.$$eval('#rows td.status', (tds) => tds.map((td) => [td.className, getComputedStyle(td).color]));
    const read = ['status ok', 'rgb(23, 107, 44)'];
    const notread = ['status bad', 'rgb(161, 26, 26)'];
    assert.deepEqual(colours, picked.map((name) => (words[name] === 'Year read' ? read : notread)));
    // The single-year file is read no further than byte 18, in one slice.
    const single = (await slices()).filter(([size]) => size === files['game.m1'].length);
    assert.deepEqual(single, [[files['game.m1'].length, 0, 19]]);
});

test('a name with markup is shown as text', 20, async () => {
    await clear();
    await tab.setInputFiles('#files', [join(dir, 'a<b>&c.m1')]);
    await waitrows(1);
    assert.deepEqual(await rowsnow(), [row('a<b>&c.m1', join(dir, 'a<b>&c.m1'), 'Year read')]);
    assert.equal(await tab.$eval('#rows td.name', (td) => td.children.length), 0);
});

test('a chosen folder: its files by their paths, in name order', 20, async () => {
    await clear();
    await tab.setInputFiles('#folder', join(dir, 'turns'));
    await waitrows(folder.length);
    assert.deepEqual(await rowsnow(), folder.map((shown) => row(shown, join(dir, shown), 'Year read')));
});

test('a dropped folder with a subfolder keeps every parent folder in the path', 20, async () => {
    await clear();
    assert.equal(await drop('#zone', ['turns/b.m2', 'turns/a.m1', 'turns/later/c.h1'], true), true);
    await waitrows(folder.length);
    assert.deepEqual(await rowsnow(), folder.map((shown) => row(shown, join(dir, shown), 'Year read')));
});

test('files dropped outside the zone are read, and the drop never leaves the page', 20, async () => {
    await clear();
    assert.equal(await drop('h1', ['game.h1', 'short.m1']), true, 'the page takes the drop');
    assert.equal(await drop('#summary', ['game.m1']), true, 'the page takes the drop');
    await waitrows(3);
    assert.deepEqual(await rowsnow(), [
        row('game.h1', join(dir, 'game.h1'), 'Year read'),
        row('short.m1', join(dir, 'short.m1'), 'Not a Stars! file'),
        row('game.m1', join(dir, 'game.m1'), 'Year read'),
    ]);
    assert.equal(tab.url(), url);
});

test('a file past 2 GiB in slices of at most 8 MiB, to its end; one the browser cannot read; the next one still read', 300, async () => {
    await clear();
    await watchslices();
    await tab.setInputFiles('#files', [huge, join(dir, 'changing.m1'), join(dir, 'game.m1')]);
    // Changed after it was chosen: the browser refuses to read it.
    writeFileSync(join(dir, 'changing.m1'), Buffer.from([...header(12, 0, 0), 0, 0]));
    utimesSync(join(dir, 'changing.m1'), new Date(), new Date(Date.now() + 60_000));
    await waitrows(3);
    const got = await rowsnow();
    assert.deepEqual(got[0], ['huge.h1', 'Year read', 'This file contains the years 2400 to 2437.']);
    assert.deepEqual(got[1], ['changing.m1', 'Cannot be read', 'File cannot be read.']);
    assert.deepEqual(got[2], row('game.m1', join(dir, 'game.m1'), 'Year read'));
    const taken = (await slices()).filter(([size]) => size === hugesize);
    const largest = Math.max(...taken.map(([, start, end]) => end - start));
    assert.ok(largest <= 8 * 1024 * 1024, `a slice of ${largest} bytes`);
    assert.equal(Math.max(...taken.map(([, , end]) => end)), hugesize, 'read to its end');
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

test('Save as CSV gives the table; Clear empties it', 20, async () => {
    await clear();
    await tab.setInputFiles('#files', [join(dir, 'game.m1'), join(dir, 'short.m1')]);
    await waitrows(2);
    const [download] = await Promise.all([tab.waitForEvent('download'), tab.click('#save')]);
    const saved = join(dir, 'saved.csv');
    await download.saveAs(saved);
    assert.equal(readFileSync(saved, 'utf8'), '"File","Result","What Kalvex says"\r\n' +
        '"game.m1","Year read","The year is 2437."\r\n' +
        '"short.m1","Not a Stars! file","File is not a Stars! data file."\r\n');
    await clear();
    assert.equal((await rowsnow()).length, 0);
    assert.equal(await tab.isVisible('#empty'), true);
    assert.equal(await tab.textContent('#summary'), '');
});

test('no sideways scrolling from 320 px up, in light and dark', 30, async () => {
    await clear();
    await tab.setInputFiles('#files', Object.keys(words).map((name) => join(dir, name)));
    await waitrows(Object.keys(words).length);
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

test('the page\'s policy refuses every request, in the page and in its worker', 20, async () => {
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
