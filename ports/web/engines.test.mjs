// Tests the built page in the three engines players' browsers are built on
// (Blink, Gecko and WebKit), each opened from disk and from a local web
// server, as a player meets it: chosen files give the rows, years and words
// the native command gives with /h, in the order they came, and the summary;
// a run of 40 MiB is read to its end; the headings sort by name and by
// year; Save as CSV gives the table; Clear empties it and the next files are
// read. The cases that need more than these engines all give (JavaScript
// Promise Integration, a synthetic folder drop, the workers' own view) are
// in page.test.mjs, in Blink. Each case has a time bound.
// usage: node engines.test.mjs PAGE.html KALVEX [ENGINE...]   (blink, gecko, webkit; all three if none)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { engines } from './engines.mjs';

const [page, kalvex, ...asked] = process.argv.slice(2);
const chosen = asked.length > 0 ? asked : Object.keys(engines);
setTimeout(() => {
    console.error('engines test: no end within 900 s');
    process.exit(1);
}, 900_000).unref();

const dir = mkdtempSync(join(tmpdir(), 'kalvex-engines-'));
const header = (low, high, flags) => [0x10, 0x20, 0x4a, 0x33, 0x4a, 0x33, 0, 0, 0, 0, 0, 0, low, high, 0, 0, 0, flags];
const files = {
    'game.m1': [...header(37, 0, 0), ...new Array(100).fill(0x1a), 2, 0, 37, 0],
    'game.h1': [...header(0, 0, 4), 1, ...new Array(300).fill(0x0d), 2, 0, 37, 0],
    'ten.m1': header(37, 0, 0).slice(0, 10),
    'zeros.m1': new Array(19).fill(0),
    'notes.txt': [...Buffer.from('These are my notes about the game, not a Stars! file.\n')],
    'Spiel-Übersicht ☃.m1': [...header(10, 0, 0), 0],
    'a&b (it\'s)=1.m1': [...header(11, 0, 0), 0],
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

// What the native command prints with /h, and the row the page must show.
const says = (file) => spawnSync(kalvex, [file, '/h'], { encoding: 'utf8' }).stdout.replace(/\n$/, '');
function rowof(name) {
    const text = says(path(name));
    const one = /^The year is (-?\d+)\.$/.exec(text);
    const many = /^This file contains the years (-?\d+) to (-?\d+)\.$/.exec(text);
    const year = one ? one[1] : many ? `${many[1]}–${many[2]}` : '';
    const word = year !== '' ? 'Year read' : text === 'File is not a Stars! data file.' ? 'Not a Stars! file' : 'Cannot be read';
    return [name, year, word, text];
}

// The page as a web server gives it, from this folder.
const html = readFileSync(resolve(page));
const server = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(html);
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const places = {
    disk: pathToFileURL(resolve(page)).href,
    server: `http://127.0.0.1:${server.address().port}/kalvex.html`,
};

const rowsnow = '[...document.querySelectorAll("#rows tr")].map((tr) => [...tr.cells].map((td) => td.textContent))';
async function waitrows(b, count, seconds = 60) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        const done = await b.evaluate('document.querySelectorAll("#rows td.ok, #rows td.bad").length');
        if (done >= count)
            return;
        if (Date.now() > end)
            throw new Error(`${done} of ${count} rows after ${seconds} s`);
        await new Promise((wake) => setTimeout(wake, 100));
    }
}
const clear = async (b) => {
    if (await b.evaluate('!document.getElementById("results").hidden'))
        await b.click('#clear');
};

const picked = Object.keys(files);
const cases = [
    ['chosen files: the command\'s rows, in order, and the summary', async (b) => {
        await b.choose('#files', picked.map(path));
        await waitrows(b, picked.length);
        assert.deepEqual(await b.evaluate(rowsnow), picked.map(rowof));
        const years = picked.map(rowof).filter(([, year]) => year !== '');
        assert.match(await b.evaluate('document.getElementById("summary").textContent'),
            new RegExp(`^${picked.length} files: ${years.length} read, ${picked.length - years.length} not read\\. `));
    }],
    ['a run of 40 MiB, read to its end', async (b) => {
        await clear(b);
        await b.choose('#files', [long, path('game.m1')]);
        await waitrows(b, 2, 120);
        const got = await b.evaluate(rowsnow);
        assert.deepEqual(got[0], ['long.h1', '2400–2438', 'Year read', says(long)]);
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
        assert.deepEqual(names, ['zeros.m1', 'ten.m1', 'notes.txt', 'game.m1', 'game.h1', 'a&b (it\'s)=1.m1']);
        assert.equal(await b.evaluate('document.querySelector("th[data-key=name]").getAttribute("aria-sort")'), 'descending');
        await b.click('button.sort[data-key="year"]');
        const years = (await b.evaluate(rowsnow)).map(([, year]) => year);
        const read = years.filter((year) => year !== '');
        assert.deepEqual(read, [...read].sort((x, y) => Number(x.split('–').pop()) - Number(y.split('–').pop())));
        assert.deepEqual(years.slice(read.length), years.slice(read.length).map(() => ''), 'rows without a year come last');
        assert.equal(await b.evaluate('document.querySelector("th[data-key=year]").getAttribute("aria-sort")'), 'ascending');
    }],
    ['Save as CSV gives the table as it is sorted', async (b) => {
        await b.evaluate(`(() => {
            window.savedcsv = null;
            HTMLAnchorElement.prototype.click = function () {
                window.savedcsv = fetch(this.href).then((response) => response.arrayBuffer()).then((bytes) => [...new Uint8Array(bytes)]);
            };
            return true;
        })()`);
        await b.click('#save');
        const csv = new TextDecoder('utf-8', { ignoreBOM: true }).decode(new Uint8Array(await b.evaluate('window.savedcsv')));
        const lines = csv.split('\r\n');
        assert.equal(lines[0], '\uFEFF"File","First year","Last year","Result","What Kalvex says"');
        assert.equal(lines.length, picked.length + 2, 'a line for each row, and the final line end');
        const shown = await b.evaluate(rowsnow);
        assert.deepEqual(lines.slice(1, -1).map((line) => line.match(/^"((?:[^"]|"")*)"/)[1].replaceAll('""', '"')),
            shown.map(([name]) => name));
    }],
    ['Clear empties the table, and the next files are read', async (b) => {
        await b.click('#clear');
        assert.deepEqual(await b.evaluate(rowsnow), []);
        assert.equal(await b.evaluate('document.getElementById("results").hidden'), true);
        await b.choose('#files', [path('game.h1')]);
        await waitrows(b, 1);
        assert.deepEqual(await b.evaluate(rowsnow), [rowof('game.h1')]);
    }],
];

let failed = 0;
let ran = 0;
for (const name of chosen) {
    let b;
    try {
        b = await engines[name]();
    } catch (error) {
        console.error(`FAILED: ${name} did not start: ${error.message}`);
        failed += 1;
        continue;
    }
    console.log(`${b.name}: ${b.version}`);
    for (const [where, url] of Object.entries(places)) {
        await b.open(url);
        for (const [what, run] of cases) {
            ran += 1;
            let timer;
            try {
                await Promise.race([run(b), new Promise((_, fail) => {
                    timer = setTimeout(() => fail(new Error('no end within 180 s')), 180_000);
                })]);
                console.log(`ok: ${b.name}, from ${where}: ${what}`);
            } catch (error) {
                console.error(`FAILED: ${b.name}, from ${where}: ${what}: ${error.message}`);
                failed += 1;
            } finally {
                clearTimeout(timer);
            }
        }
    }
    await b.close();
}
server.close();
rmSync(dir, { recursive: true, force: true });
console.log(`engines test: ${ran - failed} of ${ran} cases passed`);
process.exit(failed === 0 ? 0 : 1);
