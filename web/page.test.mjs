// Tests the built page in headless Chromium, opened from disk: files chosen
// through the picker, a folder through the folder picker, and files dropped
// on the drop zone each get a row with the command's own /h report, exactly
// as the native command prints it, and their status; no request leaves the
// page. Saves a screenshot of the filled table.
// usage: node page.test.mjs PAGE.html KALVEX SCREENSHOT.png
// Chromium is found on PATH, or named by KALVEX_CHROMIUM.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [page, kalvex, screenshot] = process.argv.slice(2).map((p) => resolve(p));
setTimeout(() => {
    console.error('page test: no end within 120 s');
    process.exit(1);
}, 120_000).unref();

const dir = mkdtempSync(join(tmpdir(), 'kalvex-page-'));
const header = (low, high, flags) => [0x10, 0x20, 0x4a, 0x33, 0x4a, 0x33, 0, 0, 0, 0, 0, 0, low, high, 0, 0, 0, flags];
const files = {
    'game.m1': [...header(37, 0, 0), ...new Array(100).fill(0x1a), 2, 0, 37, 0],
    'game.h1': [...header(0, 0, 4), 1, ...new Array(300).fill(0x0d), 2, 0, 37, 0],
    'short.m1': header(37, 0, 0).slice(0, 12),
    'empty.m2': [],
    'notes.txt': [...Buffer.from('These are my notes about the game, not a Stars! file.\n')],
    'Spiel-Übersicht ☃.m1': [...header(10, 0, 0), 0],
};
for (const [name, bytes] of Object.entries(files))
    writeFileSync(join(dir, name), Buffer.from(bytes));
mkdirSync(join(dir, 'turns', 'later'), { recursive: true });
writeFileSync(join(dir, 'turns', 'b.m2'), Buffer.from([...header(11, 0, 0), 0]));
writeFileSync(join(dir, 'turns', 'a.m1'), Buffer.from([...header(12, 0, 0), 0]));
writeFileSync(join(dir, 'turns', 'later', 'c.h1'), Buffer.from([...header(13, 0, 4), 0, 20, 0]));

// What the native command prints with /h, and its status: the page must say the same.
function expected(path, shown) {
    const run = spawnSync(kalvex, [path, '/h'], { encoding: 'utf8' });
    return [shown, run.stdout.replace(/\n$/, ''), run.status === 0 ? 'read' : `not read (status ${run.status})`];
}

const browser = await chromium.launch({
    executablePath: process.env.KALVEX_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
});
let failed = false;
try {
    const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
    const tab = await context.newPage();
    const url = pathToFileURL(page).href;
    const requests = [];
    tab.on('request', (r) => requests.push(r.url()));
    await tab.goto(url);
    const rowsnow = () => tab.$$eval('#rows tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
    const waitrows = (n) => tab.waitForFunction((count) => document.querySelectorAll('#rows tr').length >= count, n);

    const picked = Object.keys(files);
    await tab.setInputFiles('#files', picked.map((name) => join(dir, name)));
    await waitrows(picked.length);
    const want = picked.map((name) => expected(join(dir, name), name));
    assert.deepEqual(await rowsnow(), want, 'files chosen through the picker');
    assert.equal(want[0][1], 'The year is 2437.');
    assert.equal(want[1][1], 'This file contains the years 2400 to 2437.');

    await tab.setInputFiles('#folder', join(dir, 'turns'));
    const folder = ['turns/a.m1', 'turns/b.m2', 'turns/later/c.h1'];
    await waitrows(picked.length + folder.length);
    want.push(...folder.map((shown) => expected(join(dir, shown), shown)));
    assert.deepEqual(await rowsnow(), want, 'a folder, in name order');

    const dropped = ['game.h1', 'short.m1'];
    const transfer = await tab.evaluateHandle((list) => {
        const t = new DataTransfer();
        for (const [name, bytes] of list)
            t.items.add(new window.File([new Uint8Array(bytes)], name));
        return t;
    }, dropped.map((name) => [name, files[name]]));
    await tab.dispatchEvent('#zone', 'drop', { dataTransfer: transfer });
    await waitrows(want.length + dropped.length);
    want.push(...dropped.map((name) => expected(join(dir, name), name)));
    assert.deepEqual(await rowsnow(), want, 'files dropped on the drop zone');

    assert.deepEqual(requests, [url], 'the page makes no request of its own');
    await tab.screenshot({ path: screenshot, fullPage: true });
    console.log(`page test: ${want.length} rows as the command reports them, no request; screenshot ${basename(screenshot)}`);
} catch (error) {
    failed = true;
    console.error(`page test: ${error.message}`);
} finally {
    await browser.close();
    rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
