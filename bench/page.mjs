// Measures the page against the browser's own reads of the same files, side
// by side in one browser, in one run, and prints a Markdown table of ratios:
//   - a 1 GiB run of years, from choosing it to its row, against a worker of
//     the same page streaming the same File to its end (aim: 1.1 or less);
//   - 2,000 files of 220 bytes, from choosing them to the last row, against
//     the page reading the first 19 bytes of each at once (aim: 1.5 or less);
//   - the renderers' memory growth while the page reads the 1 GiB file,
//     against the growth while the worker streams it.
// Each is the median of 5 runs, taken in turns with its reference. The rows
// must say what the native command says.
// usage: node bench/page.mjs PAGE.html KALVEX   (after npm ci --prefix ports/web)
// Chromium is found on PATH, or named by KALVEX_CHROMIUM. Linux: the memory
// comes from /proc.
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const { chromium } = createRequire(new URL('../ports/web/package.json', import.meta.url))('playwright-core');
const [page, kalvex] = process.argv.slice(2).map((p) => resolve(p));
const dir = mkdtempSync(join(tmpdir(), 'kalvex-bench-page-'));
const header = Buffer.from([0x10, 0x20, 0x4a, 0x33, 0x4a, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1]);
const runs = 5;

// A 1 GiB run of years with bytes in it, ending in the last year 2437, and
// 2,000 small files, single years and runs.
const big = join(dir, 'big.h1');
{
    const block = Buffer.alloc(1 << 20);
    for (let i = 0; i < block.length; ++i)
        block[i] = (i * 2654435761) >>> 24;
    const fd = openSync(big, 'w');
    writeSync(fd, header);
    for (let i = 0; i < 1024; ++i)
        writeSync(fd, block);
    writeSync(fd, Buffer.from([37, 0]));
    closeSync(fd);
}
const smalldir = join(dir, 'small');
mkdirSync(smalldir);
const small = [];
for (let i = 0; i < 2000; ++i) {
    const bytes = Buffer.alloc(220, 0x1a);
    header.copy(bytes);
    bytes[12] = i % 40;
    bytes[17] = i % 3 === 0 ? 4 : 0;
    const name = join(smalldir, `game${String(i).padStart(4, '0')}.m${(i % 16) + 1}`);
    writeFileSync(name, bytes);
    small.push(name);
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const says = (path) => spawnSync(kalvex, [path, '/h'], { encoding: 'utf8' }).stdout.replace(/\n$/, '');

const userdata = mkdtempSync(join(tmpdir(), 'kalvex-bench-chromium-'));
const browser = await chromium.launchPersistentContext(userdata, {
    executablePath: process.env.KALVEX_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    headless: true,
});
const tab = await browser.newPage();
await tab.goto(pathToFileURL(page).href);

// The references: an input of the bench's own, whose files the page's own
// worker policy lets a worker of ours stream, or the page read at once.
await tab.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.id = 'benchinput';
    input.hidden = true;
    document.body.append(input);
    const source = `self.onmessage = async ({ data }) => {
        const reader = data.stream().getReader();
        let total = 0;
        for (;;) { const { done, value } = await reader.read(); if (done) break; total += value.length; }
        self.postMessage(total);
    };`;
    window.streamer = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
});

async function streamed(path) {
    const watch = watching();
    const start = Date.now();
    await tab.setInputFiles('#benchinput', [path]);
    await tab.evaluate(() => new Promise((done) => {
        window.streamer.onmessage = done;
        window.streamer.postMessage(document.getElementById('benchinput').files[0]);
    }));
    return { took: Date.now() - start, growth: watch() };
}

async function headsatonce(paths) {
    const start = Date.now();
    await tab.setInputFiles('#benchinput', paths);
    await tab.evaluate(() => Promise.all([...document.getElementById('benchinput').files].map((f) => f.slice(0, 19).arrayBuffer())));
    return Date.now() - start;
}

// The renderer processes' resident memory, summed, in KiB.
function renderers() {
    let total = 0;
    for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
        try {
            const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
            if (!command.includes('--type=renderer') || !command.includes(userdata))
                continue;
            total += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
        } catch {
            // A process that ended meanwhile.
        }
    }
    return total;
}

// Samples the renderers' memory until the function it gives back is
// called, which returns the growth at its peak.
function watching() {
    const before = renderers();
    let peak = before;
    const sampler = setInterval(() => { peak = Math.max(peak, renderers()); }, 20);
    return () => {
        clearInterval(sampler);
        return peak - before;
    };
}

async function throughpage(paths) {
    if (await tab.isVisible('#clear'))
        await tab.click('#clear');
    const watch = watching();
    const start = Date.now();
    await tab.setInputFiles('#files', paths);
    await tab.waitForFunction((n) => {
        const text = document.getElementById('summary').textContent;
        return text.startsWith(`${n} file`) && !text.includes('still to read');
    }, paths.length, { timeout: 0, polling: 5 });
    const took = Date.now() - start;
    const growth = watch();
    const reports = await tab.$$eval('#rows td.report', (tds) => tds.map((td) => td.textContent));
    return { took, growth, reports };
}

const results = { bigpage: [], bigstream: [], smallpage: [], smallheads: [], growth: [], streamgrowth: [] };
let right = true;
const bigsays = says(big);
const smallsays = small.map(says);
for (let i = 0; i < runs; ++i) {
    const reference = await streamed(big);
    results.bigstream.push(reference.took);
    results.streamgrowth.push(reference.growth);
    const b = await throughpage([big]);
    results.bigpage.push(b.took);
    results.growth.push(b.growth);
    right &&= b.reports.length === 1 && b.reports[0] === bigsays;
    results.smallheads.push(await headsatonce(small));
    const s = await throughpage(small);
    results.smallpage.push(s.took);
    right &&= s.reports.length === small.length && s.reports.every((r, j) => r === smallsays[j]);
}
await browser.close();
rmSync(dir, { recursive: true, force: true });
rmSync(userdata, { recursive: true, force: true });

const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
console.log('| Measure | Page | Browser\'s own read | Ratio | Aim |');
console.log('|---|---|---|---|---|');
console.log(`| 1 GiB run of years, choice to row (median of ${runs}) | ${median(results.bigpage)} ms | ${median(results.bigstream)} ms (a worker streaming the File to its end) | ${ratio(results.bigpage, results.bigstream)} | 1.1 |`);
console.log(`| 2,000 files of 220 bytes, choice to last row (median of ${runs}) | ${median(results.smallpage)} ms | ${median(results.smallheads)} ms (the first 19 bytes of each, at once) | ${ratio(results.smallpage, results.smallheads)} | 1.5 |`);
console.log(`| renderer memory growth reading the 1 GiB file (median of ${runs}) | ${(median(results.growth) / 1024).toFixed(0)} MiB | ${(median(results.streamgrowth) / 1024).toFixed(0)} MiB | ${ratio(results.growth, results.streamgrowth)} | flat |`);
console.log();
console.log(right ? 'Every row says what the native command says.' : 'A row differs from what the native command says.');
process.exit(right ? 0 : 1);
