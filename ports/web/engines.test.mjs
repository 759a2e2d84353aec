// Tests the built page in the three engines players' browsers are built on
// (Blink, Gecko and WebKit), each opened from disk and from a local web
// server, as a player meets it: chosen files give the rows, years and words
// the native command gives with /h, in the order they came, and the summary;
// a run of 40 MiB is read to its end; the headings sort by name and by
// year; Save as CSV gives the table; Clear empties it and the next files are
// read, and files still waiting at Clear are never read; a file whose first
// bytes the browser refuses, and a dropped folder it will not list, each
// get their row and hold up no other; a run changed after its choice is
// refused, never read as a run that no file held; a thousand files are
// drawn as they come, with frames between; while a 1 GiB run is read,
// frames come at most 100 ms apart, its bar moves, and Clear frees the page
// for the next file at once; files read after runs of every kind (1,200
// that failed halfway among them) are read as when first read, although
// each thread keeps its instances of the command. The cases that need more than
// these engines all give (a synthetic folder drop read by its entries or
// handle, the workers' own view) are in page.test.mjs, in Blink. Each case
// has a time bound.
// usage: node engines.test.mjs PAGE.html KALVEX [ENGINE...]   (blink, gecko, webkit; all three if none)
import assert from 'node:assert/strict';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, utimesSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { engines } from './engines.mjs';
import { header, rowsnow, says, servepage, tally, waitrows, yearcell } from './harness.mjs';

const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const [page, kalvex, ...asked] = process.argv.slice(2);
const chosen = asked.length > 0 ? asked : Object.keys(engines);
setTimeout(() => {
    console.error('engines test: no end within 900 s');
    process.exit(1);
}, 900_000).unref();

const dir = mkdtempSync(join(tmpdir(), 'kalvex-engines-'));
const files = {
    'game.m1': [...header(37, 0, 0), ...new Array(100).fill(0x1a), 2, 0, 37, 0],
    'game.h1': [...header(0, 0, 4), 1, ...new Array(300).fill(0x0d), 2, 0, 37, 0],
    'ten.m1': header(37, 0, 0).slice(0, 10),
    'zeros.m1': new Array(19).fill(0),
    'notes.txt': [...Buffer.from('These are my notes about the game, not a Stars! file.\n')],
    'Spiel-Übersicht ☃.m1': [...header(10, 0, 0), 0],
    'a&b (it\'s)=1.m1': [...header(11, 0, 0), 0],
    // 2400 + 0x76A0 is 32768, which 16 bits hold as -32768.
    'negative.m1': [...header(0xa0, 0x76, 0), 0],
};
for (const [name, bytes] of Object.entries(files))
    writeFileSync(join(dir, name), Buffer.from(bytes));
// A run of years of 40 MiB whose last year is in its final two bytes.
const long = join(dir, 'long.h1');
const longsize = 40 * 1024 * 1024 + 3;
{
    const fd = openSync(long, 'w');
    writeSync(fd, Buffer.from([...header(0, 0, 4), 1]), 0, 19, 0);
    writeSync(fd, Buffer.from([38, 0]), 0, 2, longsize - 2);
    closeSync(fd);
}
const path = (name) => join(dir, name);
const longname = `${'TurnOfTheGreatGalacticWar'.repeat(8)}.m1`;
writeFileSync(path(longname), Buffer.from(files['game.m1']));
// Many small files, each a single year, as a host's folder of turns holds.
const many = Array.from({ length: 1000 }, (_, i) => path(`many-${String(i).padStart(4, '0')}.m1`));
for (const name of many)
    writeFileSync(name, Buffer.from([...header(37, 0, 0), ...new Array(201).fill(7)]));

// The row the page must show: the native command's sentence, its years,
// and the word for it.
function rowof(name) {
    const text = says(kalvex, path(name));
    const year = yearcell(text);
    const word = year !== '' ? 'Year read' : text === 'File is not a Stars! data file.' ? 'Not a Stars! file' : 'Cannot be read';
    return [name, year, word, text];
}

const server = await servepage(readFileSync(resolve(page)));
const places = {
    disk: pathToFileURL(resolve(page)).href,
    server: `${server.origin}/kalvex.html`,
};

const clear = async (b) => {
    if (await b.evaluate('!document.getElementById("results").hidden'))
        await b.click('#clear');
};

const picked = Object.keys(files);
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

// Code put into the workers' script, ahead of it, from now on: the page
// makes its workers' script when its first file comes. It sees the first
// bytes of each file the page sends, where a mark the command does not
// read says what to do: crash.m1's crashes the worker, and fail.m1's makes
// the command's run fail inside it. It also counts the workers made.
const crashmark = 0xc1;
const failmark = 0xf1;
function marked(mark) {
    const bytes = [...files['game.m1']];
    bytes[6] = mark;
    return Buffer.from(bytes);
}
const plant = `(() => {
    const planted = ${JSON.stringify(`self.addEventListener('message', ({ data }) => {
        const mark = data?.head?.[6];
        if (mark === ${crashmark})
            throw new Error('a crash, planted by the test');
        // The shim decodes the name the command opens, halfway into its run.
        if (mark === ${failmark}) {
            const real = TextDecoder.prototype.decode;
            TextDecoder.prototype.decode = function () {
                TextDecoder.prototype.decode = real;
                throw new Error('a failure, planted by the test');
            };
        }
    });`)};
    const RealBlob = window.Blob;
    window.Blob = class extends RealBlob {
        constructor(parts, options) {
            super(options?.type === 'text/javascript' ? [planted, ...parts] : parts, options);
        }
    };
    window.workersmade = 0;
    const RealWorker = window.Worker;
    window.Worker = class extends RealWorker {
        constructor(...args) {
            super(...args);
            window.workersmade += 1;
        }
    };
    return true;
})()`;
for (const name of ['gate.m1', 'refused.m1'])
    writeFileSync(path(name), Buffer.from(files['game.m1']));
writeFileSync(path('crash.m1'), marked(crashmark));
writeFileSync(path('fail.m1'), marked(failmark));
// A run of 1 GiB, sparse, so that it costs no disk.
const gib = path('gib.h1');
{
    const fd = openSync(gib, 'w');
    writeSync(fd, Buffer.from([...header(0, 0, 4), 1]), 0, 19, 0);
    writeSync(fd, Buffer.from([39, 0]), 0, 2, 2 ** 30 + 19);
    closeSync(fd);
}
// A run longer than the command's scan buffer fills all of it.
const wide = path('wide.h1');
writeFileSync(wide, Buffer.from([...header(0, 0, 4), 1, ...new Array(300_000).fill(0x0d), 37, 0]));
// Each worker keeps its instances of the command for all its runs, and a run
// that fails halfway leaves its stack behind: some 230 such runs in one
// instance used up the command's stack, unless each run starts afresh.
const failing = Array.from({ length: 1200 }, (_, i) => path(`fail-${String(i).padStart(4, '0')}.m1`));
for (const name of failing)
    writeFileSync(name, marked(failmark));

// Code put into the page: the first bytes of gate.m1 come only when the
// test opens the gate, and every file waits behind it, as behind a slow
// disk; the first bytes of refused.m1 are refused to the page, as a
// browser may refuse them. window.headsread counts the first bytes read.
const gate = `(() => {
    const slice = Blob.prototype.slice;
    window.headsread = 0;
    let open;
    const opened = new Promise((done) => (open = done));
    window.opengate = () => { open(); return true; };
    const read = Blob.prototype.arrayBuffer;
    Blob.prototype.slice = function (...args) {
        const part = slice.apply(this, args);
        if (this.name === 'gate.m1')
            part.arrayBuffer = () => opened.then(() => read.call(part));
        else if (this.name === 'refused.m1')
            part.arrayBuffer = () => Promise.reject(new DOMException('refused by the test', 'NotReadableError'));
        else
            part.arrayBuffer = () => read.call(part).then((bytes) => { window.headsread += 1; return bytes; });
        return part;
    };
    Blob.prototype.slice.planted = slice;
    return true;
})()`;
const ungate = '(() => { Blob.prototype.slice = Blob.prototype.slice.planted; return true; })()';

// A run of years as chosen, and as it is changed after its choice: the
// rest grows, all is replaced by a run of the same size, or the rest is cut.
const aschosen = [...header(0, 0, 4), 1, ...new Array(100).fill(0), 37, 0];
const changes = {
    'grown.h1': [...aschosen, 9, 0],
    'replaced.h1': [...header(5, 0, 4), 1, ...new Array(100).fill(0), 38, 0],
    'shrunk.h1': [...header(0, 0, 4), 1, 0, 38, 0],
};
const hostile = ['=1+2.m1', '+cmd.m1', '-2.m1', '@sum.m1', 'say "hi".m1'];
for (const name of hostile)
    writeFileSync(path(name), Buffer.from(files['game.h1']));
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

const cases = [
    ['chosen files: the command\'s rows, in order, and the summary', async (b) => {
        await b.choose('#files', picked.map(path));
        await waitrows(b, picked.length);
        assert.deepEqual(await b.evaluate(rowsnow), picked.map(rowof));
        const years = picked.map(rowof).filter(([, year]) => year !== '');
        assert.match(await b.evaluate('document.getElementById("summary").textContent'),
            new RegExp(`^${picked.length} files: ${years.length} read, ${picked.length - years.length} not read\\. .*, -32768: 1 file\\.$`));
    }],
    ['a run of 40 MiB, read to its end', async (b) => {
        await clear(b);
        await b.choose('#files', [long, path('game.m1')]);
        await waitrows(b, 2, 120);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got[0], ['long.h1', '2400–2438', 'Year read', says(kalvex, long)]);
        assert.deepEqual(got[1], rowof('game.m1'));
    }],
    ['the headings sort by name and by year', async (b) => {
        await clear(b);
        await b.choose('#files', picked.map(path));
        await waitrows(b, picked.length);
        await b.click('button.sort[data-key="name"]');
        await b.click('button.sort[data-key="name"]');
        // Where a capital or a letter outside ASCII goes depends on the
        // browser's language; these names come in this order in every one.
        const names = (await b.evaluate(rowsnow)).map(([name]) => name).filter((name) => /^[a-z]/.test(name));
        assert.deepEqual(names, ['zeros.m1', 'ten.m1', 'notes.txt', 'negative.m1', 'game.m1', 'game.h1', 'a&b (it\'s)=1.m1']);
        assert.equal(await b.evaluate('document.querySelector("th[data-key=name]").getAttribute("aria-sort")'), 'descending');
        await b.click('button.sort[data-key="year"]');
        const years = (await b.evaluate(rowsnow)).map(([, year]) => year);
        const read = years.filter((year) => year !== '');
        assert.deepEqual(read, [...read].sort((x, y) => Number(x.split('–').pop()) - Number(y.split('–').pop())));
        assert.deepEqual(years.slice(read.length), years.slice(read.length).map(() => ''), 'rows without a year come last');
        assert.equal(await b.evaluate('document.querySelector("th[data-key=year]").getAttribute("aria-sort")'), 'ascending');
    }],
    ['Save as CSV gives the table as it is sorted', async (b) => {
        const lines = (await savedcsv(b)).split('\r\n');
        assert.equal(lines[0], '\uFEFF"File","First year","Last year","Result","What Kalvex says"');
        assert.equal(lines.length, picked.length + 2, 'a line for each row, and the final line end');
        const shown = await b.evaluate(rowsnow);
        assert.deepEqual(lines.slice(1, -1).map((line) => line.match(/^"((?:[^"]|"")*)"/)[1].replaceAll('""', '"')),
            shown.map(([name]) => name));
    }],
    ['the four headings share one baseline at 1000 px', async (b) => {
        await b.resize(1000, 800);
        const bottoms = await b.evaluate(`[...document.querySelectorAll('thead th')].map((th) => {
            const walker = document.createTreeWalker(th, NodeFilter.SHOW_TEXT);
            const range = document.createRange();
            range.selectNodeContents(walker.nextNode());
            return [th.textContent.trim(), Math.round(range.getBoundingClientRect().bottom)];
        })`);
        assert.deepEqual(bottoms.map(([text]) => text), ['File', 'Year', 'Result', 'What Kalvex says']);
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
        await b.choose('#files', [path('a&b (it\'s)=1.m1'), path('Spiel-Übersicht ☃.m1')]);
        await waitrows(b, 2);
        assert.deepEqual(await b.evaluate('[...document.querySelectorAll("#rows td.name")].map((td) => [td.children.length, td.firstElementChild.tagName, td.textContent])'),
            [[1, 'BDI', 'a&b (it\'s)=1.m1'], [1, 'BDI', 'Spiel-Übersicht ☃.m1']]);
    }],
    ['no sideways scrolling at 320 px, a long name without blanks too', async (b) => {
        await clear(b);
        await b.choose('#files', [...picked.map(path), path(longname)]);
        await waitrows(b, picked.length + 1);
        for (const width of [320, 1000]) {
            await b.resize(width, 700);
            const [scroll, client] = await b.evaluate('[document.documentElement.scrollWidth, document.documentElement.clientWidth]');
            assert.ok(scroll <= client, `at ${width} px: ${scroll} px wide in ${client}`);
        }
        await b.resize(1000, 800);
    }],
    ['files dropped anywhere are read, and a folder dropped while Clear is pressed never arrives', async (b) => {
        await clear(b);
        // A drop as the browser makes it, of files made in the page; the
        // folder's entries come only when the test lets them.
        const dropped = await b.evaluate(`(() => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(${JSON.stringify(files['game.h1'])})], 'game.h1'));
            transfer.items.add(new File([new Uint8Array(${JSON.stringify(files['ten.m1'])})], 'ten.m1'));
            const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer });
            document.querySelector('h1').dispatchEvent(over);
            const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer });
            document.querySelector('h1').dispatchEvent(drop);
            return over.defaultPrevented && drop.defaultPrevented;
        })()`);
        assert.equal(dropped, true, 'the page takes the drop');
        await waitrows(b, 2);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.h1'), rowof('ten.m1')]);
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
        await new Promise((wake) => setTimeout(wake, 1000));
        assert.deepEqual(await b.evaluate(rowsnow), [], 'the cleared table');
        assert.equal(await b.evaluate('document.getElementById("results").hidden'), true);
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
        assert.equal(await b.evaluate('document.getElementById("results").hidden'), true);
        assert.equal(await b.evaluate('window.workersmade'), 0);
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1);
        assert.equal(await b.evaluate('document.getElementById("summary").textContent'), '1 file: 1 read, 0 not read. 2437: 1 file.');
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
        const chosen = { 'long.h1': [long], 'fail-*.m1': failing };
        for (const before of ['game.h1', 'ten.m1', 'fail.m1', 'crash.m1', 'long.h1', 'fail-*.m1']) {
            const paths = chosen[before] ?? [path(before)];
            await b.choose('#files', paths);
            await b.choose('#files', after);
            count += paths.length + after.length;
            await waitrows(b, count, 120);
            assert.deepEqual((await b.evaluate(rowsnow)).slice(-after.length), first, `after ${before}`);
        }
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
    ['a browser without workers says so once, and shows no rows', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate('(() => { delete window.Worker; return true; })()');
        await b.choose('#files', [path('game.m1'), path('game.h1')]);
        await new Promise((wake) => setTimeout(wake, 1000));
        assert.equal(await b.evaluate('document.getElementById("nowork").hidden'), false);
        assert.match(await b.evaluate('document.getElementById("nowork").textContent'), /does not let this page start the background worker/);
        assert.deepEqual(await b.evaluate(rowsnow), []);
        await b.open(places[place]);
    }],
    ['Save as CSV keeps every name as text, never as a formula', async (b) => {
        await clear(b);
        await b.choose('#files', hostile.map(path));
        await waitrows(b, hostile.length);
        assert.deepEqual((await savedcsv(b)).split('\r\n').slice(1, -1), [
            '"\'=1+2.m1",2400,2437,"Year read","This file contains the years 2400 to 2437."',
            '"\'+cmd.m1",2400,2437,"Year read","This file contains the years 2400 to 2437."',
            '"\'-2.m1",2400,2437,"Year read","This file contains the years 2400 to 2437."',
            '"\'@sum.m1",2400,2437,"Year read","This file contains the years 2400 to 2437."',
            '"say ""hi"".m1",2400,2437,"Year read","This file contains the years 2400 to 2437."',
        ]);
    }],
    ['the sort headings and the buttons work from the keyboard, with their focus in sight', async (b, place) => {
        await b.open(places[place]);
        await b.choose('#files', picked.map(path));
        await waitrows(b, picked.length);
        await b.evaluate('(() => { document.querySelector("button.sort[data-key=year]").focus(); return true; })()');
        await b.press('Enter');
        assert.equal(await b.evaluate('document.querySelector("th[data-key=year]").getAttribute("aria-sort")'), 'ascending');
        await b.press('Enter');
        assert.equal(await b.evaluate('document.querySelector("th[data-key=year]").getAttribute("aria-sort")'), 'descending');
        await b.evaluate('(() => { document.activeElement.blur(); document.getElementById("choosefiles").focus(); return true; })()');
        await b.press('Tab');
        assert.equal(await b.evaluate('document.activeElement.id'), 'choosefolder');
        assert.deepEqual(await b.evaluate(`(() => {
            const style = getComputedStyle(document.activeElement);
            const box = document.activeElement.getBoundingClientRect();
            return [style.outlineStyle, box.left - parseFloat(style.outlineOffset) - parseFloat(style.outlineWidth) >= 0];
        })()`), ['solid', true]);
    }],
    ['Clear stops a long read at once, and the next file is read straight away', async (b, place) => {
        await clear(b);
        await b.choose('#files', [long, long, long, long, long, long]);
        const end = Date.now() + 30_000;
        while (!(await b.evaluate('document.querySelector("#rows progress") !== null || document.querySelectorAll("#rows td.ok").length > 0')) && Date.now() < end)
            await new Promise((wake) => setTimeout(wake, 20));
        await b.click('#clear');
        assert.deepEqual(await b.evaluate(rowsnow), []);
        const start = Date.now();
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1, 10);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.m1')]);
        assert.ok(Date.now() - start < 5000, `the next file took ${Date.now() - start} ms`);
    }],
    ['files waiting when Clear is pressed are never read, and the next files do not wait behind them', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(gate);
        await b.choose('#files', [path('gate.m1'), path('game.h1'), path('ten.m1')]);
        await new Promise((wake) => setTimeout(wake, 300));
        await b.click('#clear');
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1, 10);
        await b.evaluate('window.opengate()');
        await new Promise((wake) => setTimeout(wake, 500));
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.m1')]);
        await b.open(places[place]);
    }],
    ['a file whose first bytes the browser refuses still gets its row, and so does the next', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(gate);
        await b.choose('#files', [path('refused.m1'), path('game.h1')]);
        await waitrows(b, 2, 20);
        // The command then reads the file from its start itself.
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('refused.m1'), rowof('game.h1')]);
        await b.open(places[place]);
    }],
    ['a run changed after its choice is refused, never read as a run that no file held', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(gate);
        const names = Object.keys(changes);
        for (const name of [...names, 'kept.h1'])
            writeFileSync(path(name), Buffer.from(aschosen));
        await b.choose('#files', [path('gate.m1'), ...names.map(path), path('kept.h1')]);
        const end = Date.now() + 10_000;
        while (await b.evaluate('window.headsread') < names.length + 1 && Date.now() < end)
            await new Promise((wake) => setTimeout(wake, 50));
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
        await b.evaluate(ungate);
        await b.open(places[place]);
    }],
    ['a dropped folder the browser will not list gets its row, and the files after it in the drop are read', async (b) => {
        await clear(b);
        await b.evaluate(`(() => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([], 'turns'));
            transfer.items.add(new File([new Uint8Array(${JSON.stringify(files['game.h1'])})], 'game.h1'));
            const folder = { isFile: false, isDirectory: true, name: 'turns', createReader: () => ({
                readEntries: (ok, fail) => fail(new DOMException('not listed, by the test', 'NotReadableError')) }) };
            const proto = DataTransferItem.prototype;
            const real = [proto.webkitGetAsEntry, proto.getAsFileSystemHandle];
            proto.webkitGetAsEntry = function () { return this.getAsFile()?.name === 'turns' ? folder : real[0].call(this); };
            proto.getAsFileSystemHandle = function () { return Promise.resolve(null); };
            document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
            [proto.webkitGetAsEntry, proto.getAsFileSystemHandle] = real;
            return true;
        })()`);
        await waitrows(b, 2, 20);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got[0].slice(0, 3), ['turns/', '', 'Cannot be read']);
        assert.match(got[0][3], /with “Choose a folder…” instead\.$/);
        assert.deepEqual(got[1], rowof('game.h1'));
    }],
    ['while a 1 GiB run is read the page answers: frames at most 100 ms apart, the bar moves, and after Clear the next file is read at once', async (b, place) => {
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
        const before = await b.evaluate(bar);
        await new Promise((wake) => setTimeout(wake, 500));
        const after = await b.evaluate(bar);
        const gap = await b.evaluate('window.framegap');
        assert.ok(before > 0 && after > before && after < 1, `the bar showed ${before}, then ${after}`);
        assert.ok(gap <= 100, `${Math.round(gap)} ms between two frames`);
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
        console.log(`  (frames at most ${Math.round(gap)} ms apart; the next file's row ${Math.round(took)} ms after Clear)`);
    }],
    ['while many files are read the page draws their rows as they come, and frames keep coming', async (b, place) => {
        await b.open(places[place]);
        await b.evaluate(watchframes);
        await new Promise((wake) => setTimeout(wake, 300));
        await b.evaluate(newgap);
        await b.choose('#files', many);
        // The gap between frames counts from the first rows on: giving the
        // page a thousand files is the browser's own work.
        const seen = new Set();
        const end = Date.now() + 120_000;
        for (;;) {
            const done = await b.evaluate('document.querySelectorAll("#rows td.ok, #rows td.bad").length');
            if (seen.size === 0 && done > 0 && done < many.length)
                await b.evaluate(newgap);
            seen.add(done);
            if (done >= many.length || Date.now() > end)
                break;
            await new Promise((wake) => setTimeout(wake, 10));
        }
        assert.ok([...seen].some((done) => done > 0 && done < many.length), `the rows done, as seen: ${[...seen].join(', ')}`);
        const gap = await b.evaluate('window.framegap');
        assert.ok(gap < 3000, `${Math.round(gap)} ms between two frames`);
        console.log(`  (the longest gap between two frames: ${Math.round(gap)} ms)`);
        await b.open(places[place]);
    }],
    ['Clear empties the table, and the next files are read', async (b) => {
        await b.choose('#files', [path('game.m1')]);
        await waitrows(b, 1);
        await b.click('#clear');
        assert.deepEqual(await b.evaluate(rowsnow), []);
        assert.equal(await b.evaluate('document.getElementById("results").hidden'), true);
        await b.choose('#files', [path('game.h1')]);
        await waitrows(b, 1);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.h1')]);
    }],
];

const { bounded, ineach, end } = tally();
await ineach(chosen, async (b) => {
    for (const [where, url] of Object.entries(places)) {
        await b.open(url);
        for (const [what, run] of cases)
            await bounded(`${b.name}, from ${where}: ${what}`, () => run(b, where));
    }
});
server.close();
rmSync(dir, { recursive: true, force: true });
end('engines test');
