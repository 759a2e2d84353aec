// Measures the page in each of the three engines (Blink, Gecko, WebKit),
// served from a local web server, against that engine's own fastest read of
// the same files, side by side in one page, in one run, and prints a
// Markdown table of ratios:
//   - a 1 GiB run of years, from its choice to its row, against a worker of
//     the same page reading the same File to its end by its stream, which
//     the page's command waits on in every engine (in Firefox into a
//     buffer of its own, as the page's command reads it there);
//   - 2,000 files of 220 bytes, from their choice to the last row, against
//     the page reading the first 19 bytes of each at once. Beside it, for
//     what no page can go below, the page reading every byte that the
//     command needs, with no command: those 19 bytes of each at once and,
//     as they come, each run of years' whole file, by its size and then
//     the file, or by a slice one byte past 64 KiB, whichever is faster in
//     the engine; a single-year file is read no further than byte 18.
//     The same floor is taken again after the long runs on a bare page,
//     one with no Kalvex code, which reads the 1 GiB run by the bench's
//     worker and then the small files: what the engine itself is left at
//     by a GiB read, apart from anything the page keeps. And the page's
//     same 2,000 rows drawn at once by the bench, reading nothing, to the
//     next frame, at 1000 px and at 375 px: where an engine cannot skip a
//     row's cost, no page can be faster than the floor and those rows, and
//     the aim there is 1.1 of their sum.
//   - memory: how much a 1.5 GiB run grows the bench's own browser's
//     content processes (their resident memory together) when the page
//     reads it, against a bare worker of the page's own script running the
//     command on the same file, with nothing of the page around it; the
//     aim is 16 MiB past it at most in every run. That worker starts
//     within the run, as the page's own worker starts once a file comes.
//     Each starts at rest: the page cleared, with no worker of the page's
//     or the bench's own script, the garbage collected
//     where the engine lets the bench (Blink) and the processes left to
//     settle, after one run of each not counted; the base is the median of
//     several samples, the peak each process's own highest mark over the
//     run (the kernel's, reset at the start), which no sampling misses.
//   - frames: the longest gap between two frames while 3,000 small files
//     chosen at once get their rows, against a bare input that adds a row
//     for each; the aim is the bare input's gap plus 100 ms at most.
// With --site, the same two again with the site's page served through its
// service worker (after a first visit), against the page served alone: the
// worker must make it no slower.
// Aims: 1.1 for the run against its stream; 1.2 for the small files
// against the floor (1.1 against the floor and the rows alone); 16 MiB for
// the memory. The tables say whether each
// holds. Each is the median of 5 runs, taken in turns with its
// reference, timed in the page from the input's change, before the page's
// own listener, to the end. The rows must say what the native command says.
// Each run's figures go to stderr.
// usage: node bench/page.mjs PAGE.html KALVEX [--site SITE] [ENGINE...]   (after npm ci --prefix ports/web;
//        under xvfb-run for WebKit; blink, gecko, webkit, all three if none)
import { closeSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { engines } from '../ports/web/engines.mjs';
import { header as fixtureheader, says, servepage, sparserun, types } from '../ports/web/harness.mjs';

const [page, kalvex, ...rest] = process.argv.slice(2);
const site = rest[0] === '--site' ? rest[1] : null;
const asked = site === null ? rest : rest.slice(2);
const chosen = asked.length > 0 ? asked : Object.keys(engines);
const dir = mkdtempSync(join(tmpdir(), 'kalvex-bench-page-'));
// A run of years from 2400, and its first byte after the header.
const header = Buffer.from([...fixtureheader(0, 0, 4), 1]);
const runs = Number(process.env.KALVEX_BENCH_RUNS || 5);
// KALVEX_BENCH_PARTS, where set, names the parts to measure, of long (the
// 1 GiB run), small (the small files), memory and frames, with commas
// between; the site's, with --site, come with long and small.
const parts = new Set((process.env.KALVEX_BENCH_PARTS || 'long,small,memory,frames').split(','));
if (parts.has('long') && parts.has('small'))
    parts.add('times');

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
// A sparse run of 1.5 GiB, for the memory.
const huge = join(dir, 'huge.h1');
sparserun(huge, 1.5 * 2 ** 30 + 2, 37);
const smalldir = join(dir, 'small');
mkdirSync(smalldir);
const small = [];
const isrun = (i) => i % 3 === 0;
for (let i = 0; i < 2000; ++i) {
    const bytes = Buffer.alloc(220, 0x1a);
    header.copy(bytes);
    bytes[12] = i % 40;
    bytes[17] = isrun(i) ? 4 : 0;
    const name = join(smalldir, `game${String(i).padStart(4, '0')}.m${(i % 16) + 1}`);
    writeFileSync(name, bytes);
    small.push(name);
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const bigsays = says(kalvex, big);
const hugesays = says(kalvex, huge);
const smallsays = small.map((path) => says(kalvex, path));

// The page, and with --site the site's files under /site/, as a server
// gives them.
const server = await servepage(readFileSync(resolve(page)), (request, response) => {
    if (request.url === '/bare-rows.html') {
        response.writeHead(200, { 'content-type': types.html }).end(barerows);
        return true;
    }
    const name = new URL(request.url, 'http://here').pathname.replace(/^\/site\/$/, '/site/index.html');
    if (name === '/bare.html') {
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end('<!doctype html><title>bare</title><body></body>');
        return true;
    }
    if (site === null || !/^\/site\/[a-z0-9.-]+$/.test(name))
        return false;
    try {
        const body = readFileSync(join(site, name.slice(6)));
        response.writeHead(200, { 'content-type': types[name.split('.').pop()] }).end(body);
    } catch {
        response.writeHead(404).end();
    }
    return true;
});
const url = `${server.origin}/kalvex.html`;
const siteurl = `${server.origin}/site/`;
const bareurl = `${server.origin}/bare.html`;

// Frames while 3,000 small files are chosen at once: the longest gap
// between two frames from the choice until every file has its row (and two
// frames more, so that a gap still open counts), on the page and on a bare
// input that adds a row for each file and reads none. The aim is the bare
// input's gap plus 100 ms at most.
const crowddir = join(dir, 'crowd');
mkdirSync(crowddir);
const crowd = Array.from({ length: 3000 }, (_, i) => {
    const name = join(crowddir, `game${String(i).padStart(4, '0')}.m${(i % 16) + 1}`);
    writeFileSync(name, readFileSync(small[i % small.length]));
    return name;
});
const barerows = `<!doctype html><html lang="en"><meta charset="utf-8"><title>bare</title><input type="file" id="files" multiple>
<table><tbody id="rows"></tbody></table>
<script>
document.getElementById('files').addEventListener('change', (event) => {
    const rows = document.getElementById('rows');
    for (const file of event.target.files)
        rows.insertRow().insertCell().textContent = file.name;
});
</script>`;
const framegapaim = 100;
async function framegap(b, where, done) {
    await b.visit(where);
    await b.evaluate(`(() => {
        window.framegap = 0;
        let last = performance.now();
        const frame = (now) => { window.framegap = Math.max(window.framegap, now - last); last = now; requestAnimationFrame(frame); };
        requestAnimationFrame(frame);
        return true;
    })()`);
    await pause(300);
    await b.evaluate('(() => { window.framegap = 0; return true; })()');
    await b.choose('#files', crowd);
    const end = Date.now() + 120_000;
    while (!await b.evaluate(done)) {
        if (Date.now() > end)
            throw new Error(`not every file had its row in 120 s at ${where}`);
        await pause(50);
    }
    await b.evaluate('new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))');
    return b.evaluate('window.framegap');
}
async function framegaps(b) {
    const gaps = { gappage: [], gapbare: [] };
    for (let i = 0; i < runs; ++i) {
        gaps.gapbare.push(await framegap(b, `${server.origin}/bare-rows.html`, `document.querySelectorAll('#rows tr').length === ${crowd.length}`));
        gaps.gappage.push(await framegap(b, url, `document.querySelectorAll('#rows td.ok, #rows td.bad').length === ${crowd.length}`));
    }
    return gaps;
}

// The bench's own input and worker in the page: the worker reads a File to
// its end by its stream, or the page reads the
// first 19 bytes of each file at once. Each measure is timed from the
// input's change, and kept as window.measured.
const setup = `(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.id = 'benchinput';
    input.hidden = true;
    document.body.append(input);
    // In Firefox into a buffer of its own, as the page's command reads it
    // there, which is faster than Firefox's own chunks.
    const source = \`self.onmessage = async ({ data: file }) => {
        let total = 0;
        if (navigator.userAgent.includes(' Firefox/')) {
            const reader = file.stream().getReader({ mode: 'byob' });
            let buffer = new ArrayBuffer(256 * 1024);
            for (;;) { const { done, value } = await reader.read(new Uint8Array(buffer)); if (done) break; total += value.length; buffer = value.buffer; }
        } else {
            const reader = file.stream().getReader();
            for (;;) { const { done, value } = await reader.read(); if (done) break; total += value.length; }
        }
        self.postMessage(total);
    };\`;
    const streamerurl = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    window.streamer = new Worker(streamerurl);
    // The reference for the memory: a worker of the page's own script, which
    // runs the command on the files it is handed, with nothing of the page
    // around it; a new one, once it is ready.
    const script = document.scripts[0]?.textContent;
    const commandurl = script ? URL.createObjectURL(new Blob([script], { type: 'text/javascript' })) : null;
    window.newcommand = () => new Promise((done) => {
        window.command?.terminate();
        window.command = new Worker(commandurl);
        window.command.onmessage = ({ data }) => data.ready && done(data.reads);
    });
    // The same rows as the page's, each [class, text] of its cells, drawn
    // as the page draws them, all at once, to the next frame.
    window.drawrows = (rows) => {
        const body = document.getElementById('rows');
        for (const cells of rows) {
            const row = document.createElement('tr');
            for (const [kind, text] of cells) {
                const td = row.insertCell();
                td.className = kind;
                if (kind === 'name') {
                    const name = document.createElement('bdi');
                    name.textContent = text;
                    td.append(name);
                } else {
                    td.textContent = text;
                }
            }
            body.append(row);
        }
        document.getElementById('results').hidden = false;
        document.body.offsetHeight;
        return new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    };
    // The time counts from the capture of the change, before the page's own
    // listener runs: its work on the files given is part of its time.
    window.measure = (id, work) => {
        window.measured = new Promise((done) => {
            const changed = async (event) => {
                if (event.target.id !== id)
                    return;
                document.removeEventListener('change', changed, true);
                const start = performance.now();
                await work();
                done(performance.now() - start);
                // The same files chosen again must be a change again.
                document.getElementById(id).value = '';
            };
            document.addEventListener('change', changed, true);
        });
        return true;
    };
    window.bypage = (count) => new Promise((done) => {
        const summary = document.getElementById('summary');
        const finished = () => summary.textContent.startsWith(count + ' file') && !summary.textContent.includes('still to read');
        const observer = new MutationObserver(() => {
            if (finished()) {
                observer.disconnect();
                done();
            }
        });
        observer.observe(summary, { childList: true, characterData: true, subtree: true });
    });
    return true;
})()`;

async function timed(b, id, work, paths) {
    await b.evaluate(`window.measure(${JSON.stringify(id)}, ${work})`);
    await b.choose(`#${id}`, paths);
    return b.evaluate('window.measured');
}
const streamed = `() => new Promise((done) => {
    window.streamer.onmessage = done;
    window.streamer.postMessage(document.getElementById('benchinput').files[0]);
})`;
// The command worker's run of the file, to its answer.
const commanded = `() => new Promise((done) => {
    window.command.onmessage = ({ data }) => {
        const answer = data.batch?.find((m) => m.progress === undefined);
        if (answer !== undefined) {
            window.commandsaid = answer.text?.replace(/\\n$/, '') ?? JSON.stringify(answer);
            done();
        }
    };
    window.command.postMessage({ files: [{ id: 0, file: document.getElementById('benchinput').files[0] }] });
})`;
const heads = `() => Promise.all([...document.getElementById('benchinput').files].map((f) => f.slice(0, 19).arrayBuffer()))`;
// A run's rest, in either of the two ways a page has: its size, then, at
// 64 KiB or less, the whole file; or a slice up to one byte past 64 KiB,
// which is the whole of a small file, with no size asked. Each is taken in
// every run, and the floor is the faster: WebKit's page asks a File's size
// by a round trip to the browser (0.16 ms), where Blink reads the slice
// slower (2,000 small files: WebKit 234 ms by size and 124 by slice,
// Blink 847 and 963, Gecko 110 and 105).
const ways = {
    needed: 'f.size <= 65536 && f.arrayBuffer()',
    neededsliced: 'f.slice(0, 65537).arrayBuffer()',
};
const inturn = (i) => (i % 2 === 0 ? Object.keys(ways) : Object.keys(ways).reverse());
const needed = (way) => `((runs) => () => Promise.all([...document.getElementById('benchinput').files].map((f, i) =>
    f.slice(0, 19).arrayBuffer().then(() => runs[i] && ${ways[way]}))))(${JSON.stringify(small.map((_, i) => isrun(i)))})`;

// Each engine's content processes, known by their command lines: only the
// bench's own, its descendants, since other browsers on the machine (a
// test's, another bench's) run the same programs, and counting theirs moved
// a run's figure by hundreds of MiB.
const content = { Blink: /--type=renderer/, Gecko: /-contentproc/, WebKit: /WebKitWebProcess/ };
function contentpids(pattern) {
    const parent = new Map();
    for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        try {
            // The parent's id follows the command's name, in parentheses.
            parent.set(pid, /\) \S+ (\d+)/.exec(readFileSync(`/proc/${pid}/stat`, 'latin1'))[1]);
        } catch {
            // a process that ended meanwhile
        }
    }
    const mine = (pid) => {
        for (let up = parent.get(pid); up !== undefined; up = parent.get(up))
            if (up === String(process.pid))
                return true;
        return false;
    };
    return [...parent.keys()].filter((pid) => {
        try {
            return mine(pid) && pattern.test(readFileSync(`/proc/${pid}/cmdline`, 'latin1'));
        } catch {
            return false;
        }
    });
}
// A figure of /proc/PID/status (VmRSS, VmHWM) in KiB, 0 once it ended.
function status(pid, field) {
    try {
        return Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'latin1'))?.[1] ?? 0);
    } catch {
        return 0;
    }
}
const resident = (pattern) => contentpids(pattern).reduce((total, pid) => total + status(pid, 'VmRSS'), 0);
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
// The engine's garbage collected, where it lets the bench: Blink's page
// through its protocol. Elsewhere the processes are left to settle.
async function collect(b) {
    if (b.playwright === undefined)
        return;
    const { page } = b.playwright();
    const session = await page.context().newCDPSession(page);
    await session.send('HeapProfiler.collectGarbage');
    await session.detach();
}
// The resident memory at rest, in KiB: the median of samples taken over a
// second, after a second's settling, since a single sample moved from one
// run to the next by more than the aim.
async function atrest(b, pattern) {
    await collect(b);
    await pause(1000);
    const samples = [];
    for (let i = 0; i < 5; ++i) {
        samples.push(resident(pattern));
        await pause(200);
    }
    return median(samples);
}
// The most WORK grows the content processes, in MiB, from rest: each
// process's high mark, which the kernel keeps and the bench resets at the
// start, summed with those of processes that start meanwhile; the sum of
// samples every 20 ms as well, where it is higher.
async function growth(b, pattern, what, work) {
    const base = await atrest(b, pattern);
    const before = contentpids(pattern);
    for (const pid of before) {
        try {
            writeFileSync(`/proc/${pid}/clear_refs`, '5');
        } catch {
            // Ended meanwhile, or not the bench's to reset: its mark then
            // counts from its start, which only overstates the growth.
        }
    }
    let peak = base;
    const started = new Set();
    const sampler = setInterval(() => {
        const pids = contentpids(pattern);
        for (const pid of pids)
            if (!before.includes(pid))
                started.add(pid);
        peak = Math.max(peak, pids.reduce((total, pid) => total + status(pid, 'VmRSS'), 0));
    }, 20);
    await work();
    clearInterval(sampler);
    const marks = [...before, ...started].reduce((total, pid) => total + status(pid, 'VmHWM'), 0);
    const after = await atrest(b, pattern);
    console.error(`${b.name}: ${what}: at rest ${(base / 1024).toFixed(1)} MiB, at most ${(Math.max(peak, marks) / 1024).toFixed(1)}, at rest after ${(after / 1024).toFixed(1)}; ${[...before, ...started].map((pid) => (status(pid, 'VmHWM') / 1024).toFixed(0)).join(' ')}`);
    return (Math.max(peak, marks) - base) / 1024;
}

async function cleared(b) {
    if (await b.evaluate('!document.getElementById("results").hidden'))
        await b.click('#clear');
}

async function throughpage(b, paths) {
    await cleared(b);
    const took = await timed(b, 'files', `() => window.bypage(${paths.length})`, paths);
    return { took, reports: await b.evaluate('[...document.querySelectorAll("#rows td.report")].map((td) => td.textContent)') };
}

const table = [];
let right = true;
for (const name of chosen) {
    const b = await engines[name]();
    await b.open(url);
    await b.evaluate(setup);
    const results = { bigpage: [], stream: [], smallpage: [], heads: [], needed: [], neededsliced: [], rows: [], rowsphone: [], barestream: [], bareneeded: [], bareneededsliced: [] };
    let rows = null; // the page's rows of the small files, as [class, text] of each cell
    for (let i = 0; i < runs && (parts.has('long') || parts.has('small')); ++i) {
        if (parts.has('long')) {
            results.stream.push(await timed(b, 'benchinput', streamed, [big]));
            const one = await throughpage(b, [big]);
            results.bigpage.push(one.took);
            right &&= one.reports.length === 1 && one.reports[0] === bigsays;
        }
        if (parts.has('small')) {
            results.heads.push(await timed(b, 'benchinput', heads, small));
            for (const way of inturn(i))
                results[way].push(await timed(b, 'benchinput', needed(way), small));
            const many = await throughpage(b, small);
            results.smallpage.push(many.took);
            right &&= many.reports.length === small.length && many.reports.every((r, j) => r === smallsays[j]);
            rows ??= await b.evaluate('[...document.querySelectorAll("#rows tr")].map((tr) => [...tr.cells].map((td) => [td.className, td.textContent]))');
            await cleared(b);
            results.rows.push(await timed(b, 'benchinput', `() => window.drawrows(${JSON.stringify(rows)})`, small));
            // And on a phone's screen, where a row is a block, which may skip
            // its cost until it is seen.
            await b.evaluate('(() => { document.getElementById("rows").replaceChildren(); return true; })()');
            await b.resize(375, 800);
            results.rowsphone.push(await timed(b, 'benchinput', `() => window.drawrows(${JSON.stringify(rows)})`, small));
            await b.resize(1000, 800);
        }
    }
    // The floor after the long runs on a bare page, in the same tab: the
    // engine as a GiB read leaves it, with no Kalvex code.
    await b.visit(bareurl);
    await b.evaluate(setup);
    for (let i = 0; i < runs && (parts.has('long') || parts.has('small')); ++i) {
        if (parts.has('long'))
            results.barestream.push(await timed(b, 'benchinput', streamed, [big]));
        if (parts.has('small'))
            for (const way of inturn(i))
                results[`bare${way}`].push(await timed(b, 'benchinput', needed(way), small));
    }
    await b.visit(url);
    await b.evaluate(setup);
    if (site !== null && parts.has('times')) {
        // The site's page, once its worker serves it, and the page alone,
        // in turns, from the same server.
        await b.open(siteurl);
        await b.evaluate('navigator.serviceWorker.ready.then(() => true)');
        for (const key of ['sitebig', 'sitesmall', 'alonebig', 'alonesmall'])
            results[key] = [];
        for (let i = 0; i < runs; ++i) {
            for (const [where, prefix] of [[siteurl, 'site'], [url, 'alone']]) {
                await b.visit(where);
                right &&= prefix === 'alone' || await b.evaluate('navigator.serviceWorker.controller !== null');
                await b.evaluate(setup);
                const one = await throughpage(b, [big]);
                results[`${prefix}big`].push(one.took);
                right &&= one.reports.length === 1 && one.reports[0] === bigsays;
                const many = await throughpage(b, small);
                results[`${prefix}small`].push(many.took);
                right &&= many.reports.length === small.length && many.reports.every((r, j) => r === smallsays[j]);
            }
        }
    }
    const pattern = content[b.name];
    // In turns, as the times are: a single sample moved from one run of
    // the bench to the next by more than the aim.
    results.memstream = [];
    results.mempage = [];
    // One more of each first, not counted: the first 1.5 GiB read in a
    // browser leaves its processes larger (Gecko by some 40 MiB), which fell
    // on the first run's reference alone.
    for (let i = -1; i < runs && parts.has('memory'); ++i) {
        await cleared(b);
        const alone = await growth(b, pattern, 'the command alone', async () => {
            await b.evaluate('window.newcommand()');
            await timed(b, 'benchinput', commanded, [huge]);
        });
        right &&= await b.evaluate('window.commandsaid') === hugesays;
        await b.evaluate('window.command.terminate()');
        const bypage = await growth(b, pattern, 'the page', async () => {
            const one = await throughpage(b, [huge]);
            right &&= one.reports.length === 1 && one.reports[0] === hugesays;
        });
        if (i >= 0) {
            results.memstream.push(alone);
            results.mempage.push(bypage);
        }
    }
    if (parts.has('frames'))
        Object.assign(results, await framegaps(b));
    const eachmore = results.mempage.map((m, i) => m - results.memstream[i]);
    for (const [key, values] of Object.entries(results))
        if (values.length > 0)
            console.error(`${b.name}: ${key}: ${values.map((v) => v.toFixed(1)).join(', ')}`);
    const medians = Object.fromEntries(Object.entries(results).map(([k, v]) => [k, median(v)]));
    // The floor, and the way it was read: the faster of the two.
    const faster = (bysize, byslice) => (byslice < bysize ? [byslice, 'by slice'] : [bysize, 'by size']);
    const [floor, way] = faster(medians.needed, medians.neededsliced);
    const [barefloor, bareway] = faster(medians.bareneeded, medians.bareneededsliced);
    table.push({ engine: `${b.name} ${b.version}`, eachmore, ...medians, needed: floor, way, bareneeded: barefloor, bareway });
    await b.close();
}
server.close();
rmSync(dir, { recursive: true, force: true });

const ms = (x) => (x === undefined ? '–' : `${Math.round(x)} ms`);
// Each ratio against its aim, as the tables show it.
const aims = { run: 1.1, small: 1.2, rows: 1.1, memory: 16 };
const against = (value, aim) => (Number.isNaN(value) ? '–' : `${value.toFixed(2)} ${value <= aim ? 'holds' : 'misses'}`);
if (parts.has('long') || parts.has('small')) {
    console.log(`| Engine | 1 GiB run: page | its worker's stream | ratio (aim ${aims.run}) | 2,000 small files: page | the first 19 bytes of each, at once | every byte the command needs, at once, by size or by slice, the faster: the floor | its ratio to the 19 bytes | the page's to it (aim ${aims.small}) | the floor on a bare page, after the long runs | the page's 2,000 rows alone, drawn at once, nothing read | the page's to the floor and those rows (aim ${aims.rows}) | those rows at 375 px |`);
    console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|');
    for (const r of table)
        console.log(`| ${r.engine} | ${ms(r.bigpage)} | ${ms(r.stream)} | ${against(r.bigpage / r.stream, aims.run)} | ${ms(r.smallpage)} | ${ms(r.heads)} | ${ms(r.needed)}${r.needed === undefined ? '' : ` ${r.way}`} | ${ms(r.needed) === '–' ? '–' : (r.needed / r.heads).toFixed(2)} | ${against(r.smallpage / r.needed, aims.small)} | ${ms(r.bareneeded)}${r.bareneeded === undefined ? '' : ` ${r.bareway}`} | ${ms(r.rows)} | ${against(r.smallpage / (r.needed + r.rows), aims.rows)} | ${ms(r.rowsphone)} |`);
    console.log();
}
if (parts.has('memory')) {
    console.log(`| Engine | 1.5 GiB run: the content processes grow, through the page | through the command alone, in a bare worker of the page's script | the difference | each run's difference (aim: every one at most ${aims.memory} MiB) |`);
    console.log('|---|---|---|---|---|');
    for (const r of table) {
        const more = r.mempage - r.memstream;
        console.log(`| ${r.engine} | ${r.mempage.toFixed(1)} MiB | ${r.memstream.toFixed(1)} MiB | ${more.toFixed(1)} MiB | ${r.eachmore.map((m) => m.toFixed(1)).join(', ')} MiB ${r.eachmore.every((m) => m <= aims.memory) ? 'holds' : 'misses'} |`);
    }
    console.log();
}
if (parts.has('frames')) {
    console.log(`| Engine | 3,000 files chosen at once: the longest gap between frames, page | the bare input's | aim: at most the bare input's plus ${framegapaim} ms |`);
    console.log('|---|---|---|---|');
    for (const r of table)
        console.log(`| ${r.engine} | ${ms(r.gappage)} | ${ms(r.gapbare)} | ${r.gappage <= r.gapbare + framegapaim ? 'holds' : 'misses'} |`);
    console.log();
}
if (site !== null && parts.has('times')) {
    console.log('| Engine | 1 GiB run: through the site\'s worker | the page alone | ratio | 2,000 small files: through the site\'s worker | the page alone | ratio |');
    console.log('|---|---|---|---|---|---|---|');
    for (const r of table)
        console.log(`| ${r.engine} | ${ms(r.sitebig)} | ${ms(r.alonebig)} | ${(r.sitebig / r.alonebig).toFixed(2)} | ${ms(r.sitesmall)} | ${ms(r.alonesmall)} | ${(r.sitesmall / r.alonesmall).toFixed(2)} |`);
    console.log();
}
console.log(`Medians of ${runs}, from a local server. Aims: ${aims.run} for the run against its stream, ${aims.small} for the small files against the floor (${aims.rows} against the floor and the rows alone, where an engine cannot skip a row's cost), ${aims.memory} MiB past the command alone for the memory in each run${site === null ? '' : ', 1.0 (no slower, within the runs\' own spread) for the site'}.`);
console.log(right ? 'Every row says what the native command says.' : 'A row differs from what the native command says.');
process.exit(right ? 0 : 1);
