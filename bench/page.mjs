// Measures the page against the native command on a 1 GiB run of years, in
// one run: the time from choosing the file to its row, against the native
// command's whole run, as medians; and reads a sparse run of years past
// 2 GiB through the page. Prints a Markdown table.
// usage: node bench/page.mjs PAGE.html KALVEX   (after npm ci --prefix web)
// Chromium is found on PATH, or named by KALVEX_CHROMIUM.
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, rmSync, writeSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const { chromium } = createRequire(new URL('../ports/web/package.json', import.meta.url))('playwright-core');
const [page, kalvex] = process.argv.slice(2).map((p) => resolve(p));
const dir = mkdtempSync(join(tmpdir(), 'kalvex-bench-page-'));
const header = Buffer.from([0x10, 0x20, 0x4a, 0x33, 0x4a, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1]);

// A 1 GiB run of years with bytes in it, and a sparse one past 2 GiB, both
// ending in the last year 2437.
const big = join(dir, 'big.h1');
const huge = join(dir, 'huge.h1');
const hugesize = 2 ** 31 + 2 ** 20 + 5;
{
    const block = Buffer.alloc(1 << 20);
    for (let i = 0; i < block.length; ++i)
        block[i] = (i * 2654435761) >>> 24;
    let fd = openSync(big, 'w');
    writeSync(fd, header);
    for (let i = 0; i < 1024; ++i)
        writeSync(fd, block);
    writeSync(fd, Buffer.from([37, 0]));
    closeSync(fd);
    fd = openSync(huge, 'w');
    writeSync(fd, header, 0, header.length, 0);
    writeSync(fd, Buffer.from([37, 0]), 0, 2, hugesize - 2);
    closeSync(fd);
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const native = [];
for (let i = 0; i < 7; ++i) {
    const start = process.hrtime.bigint();
    spawnSync(kalvex, [big, '/h']);
    native.push(Number(process.hrtime.bigint() - start) / 1e6);
}

const browser = await chromium.launch({
    executablePath: process.env.KALVEX_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
});
const tab = await browser.newPage();
await tab.goto(pathToFileURL(page).href);
async function throughpage(path) {
    const before = await tab.$$eval('#rows tr', (trs) => trs.length);
    const start = Date.now();
    await tab.setInputFiles('#files', [path]);
    await tab.waitForFunction((n) => document.querySelectorAll('#rows tr').length > n, before, { timeout: 0, polling: 5 });
    const took = Date.now() - start;
    const text = await tab.$eval('#rows tr:last-child td.report', (td) => td.textContent);
    return { took, text };
}
const paged = [];
let bigtext = '';
for (let i = 0; i < 5; ++i) {
    const { took, text } = await throughpage(big);
    paged.push(took);
    bigtext = text;
}
const hugerun = await throughpage(huge);
await browser.close();
rmSync(dir, { recursive: true, force: true });

console.log('| Measure | Value | Ratio to the native command |');
console.log('|---|---|---|');
console.log(`| native command, 1 GiB run of years (median of 7) | ${median(native).toFixed(1)} ms | 1.0 |`);
console.log(`| page, 1 GiB run of years, choice to row (median of 5) | ${median(paged).toFixed(1)} ms | ${(median(paged) / median(native)).toFixed(1)} |`);
console.log(`| page, sparse run of years of ${hugesize.toLocaleString('en')} bytes | ${hugerun.took} ms | |`);
console.log();
console.log(`1 GiB row: "${bigtext}"; past 2 GiB: "${hugerun.text}"`);
const right = 'This file contains the years 2400 to 2437.';
process.exit(bigtext === right && hugerun.text === right ? 0 : 1);
