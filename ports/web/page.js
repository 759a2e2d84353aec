// The page's part: it gathers the files a player gives it, has a few
// workers run the compiled command on them side by side, and shows for each,
// in the order the files came, the year the command printed with /h, what
// that means in plain words, and the command's own sentence. The command
// itself does the reading; the page takes the years from what it printed and
// computes nothing from a file. Where a worker may not read files (WebKit,
// on a page opened from disk), the page runs the command itself, one file
// at a time.
import { run as runcommand } from './command.js';

export function startpage(workersource) {

let generation = 0;
const rows = document.getElementById('rows');
const results = document.getElementById('results');
const empty = document.getElementById('empty');
const nowork = document.getElementById('nowork');
const summary = document.getElementById('summary');

// The workers come from this page's own text, so that the page needs no
// second file and works opened from disk. Each holds many files at a time,
// so that none waits on this page between two files: 2,000 small files took
// 2.6 s after their choice with 8 held, 1.4 s with 64, and no less with
// more, nor with more than 4 workers.
const workerurl = URL.createObjectURL(new Blob([workersource], { type: 'text/javascript' }));
const poolsize = Math.max(1, Math.min(4, navigator.hardwareConcurrency || 2));
const depth = 64;
let pool = [];
let broken = false;
let inpage = false;
let nextid = 0;

// Every file given since the last Clear, in the order it came: its name as
// shown and its File, then the command's answer and its row.
let entries = [];
let sent = 0; // entries[sent] is the next file to give a worker
let shown = 0; // entries[shown] is the next row to show
let counts = { read: 0, notread: 0, years: new Map() };

function startworker() {
    let worker;
    try {
        worker = new Worker(workerurl);
    } catch {
        giveup();
        return null;
    }
    const member = { worker, ready: false, held: new Map() };
    worker.onmessage = ({ data }) => {
        if (data.ready) {
            member.ready = true;
            if (!data.reads)
                readinpage();
            return;
        }
        const entry = member.held.get(data.id);
        if (entry === undefined)
            return;
        if (data.progress !== undefined) {
            entry.progress = data.progress;
            schedule();
            return;
        }
        member.held.delete(data.id);
        answer(entry, data);
        pump();
    };
    // A worker that never started cannot run here at all: the page says so
    // once. One that worked and then died fails the files it held, and a new
    // one takes its place.
    worker.onerror = (event) => {
        event.preventDefault();
        worker.terminate();
        if (!member.ready) {
            giveup();
            return;
        }
        for (const entry of member.held.values())
            answer(entry, { failed: 'its background worker stopped' });
        const replacement = startworker();
        if (replacement !== null) {
            pool[pool.indexOf(member)] = replacement;
            pump();
        }
    };
    return member;
}

function stopworkers() {
    for (const member of pool)
        member.worker.terminate();
    pool = [];
}

// The rows already read stay, with Clear and Save; the files still to read
// leave the table, and the page says once why.
function giveup() {
    if (broken)
        return;
    broken = true;
    stopworkers();
    const answered = entries.filter((entry) => entry.result !== undefined);
    for (const entry of entries.slice(shown)) {
        if (entry.result === undefined && entry.row !== undefined) {
            unplace(entry);
            entry.row.remove();
        }
    }
    entries = [...entries.slice(0, shown), ...entries.slice(shown).filter((entry) => entry.result !== undefined)];
    sent = entries.length;
    if (answered.length > 0)
        nowork.textContent = 'This browser stopped the page’s background worker and does not let it start another, so no more files can be read here. The rows below stay; open the page again to read more.';
    nowork.hidden = false;
    schedule();
}

// A worker that may not read files stops, and the page reads them itself,
// each in a synchronous request for a slice of it, from the first file not
// yet answered on. Between two files the page draws its rows.
function readslice(blob) {
    const url = URL.createObjectURL(blob);
    try {
        const request = new XMLHttpRequest();
        request.open('GET', url, false);
        // Each byte as one character, 0 to 255 in its low byte.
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
async function readinpage() {
    if (inpage)
        return;
    inpage = true;
    stopworkers();
    sent = shown;
    const mine = generation;
    while (generation === mine && !broken) {
        while (sent < entries.length && entries[sent].result !== undefined)
            sent += 1;
        if (sent === entries.length) {
            await new Promise((wake) => (waiting = wake));
            continue;
        }
        const entry = entries[sent++];
        try {
            answer(entry, await runcommand(entry.file, readslice, () => {}));
        } catch (error) {
            answer(entry, { failed: String(error) });
        }
        await new Promise((next) => setTimeout(next, 0));
    }
}
let waiting = () => {};

// Hands the next files to the workers with room for them.
function pump() {
    if (broken)
        return;
    if (inpage) {
        waiting();
        return;
    }
    while (pool.length < poolsize && sent < entries.length) {
        const member = startworker();
        if (member === null)
            return;
        pool.push(member);
    }
    while (sent < entries.length) {
        let least = null;
        for (const member of pool)
            if (member.held.size < depth && (least === null || member.held.size < least.held.size))
                least = member;
        if (least === null)
            return;
        const entry = entries[sent++];
        if (entry.result !== undefined)
            continue;
        const id = nextid++;
        least.held.set(id, entry);
        least.worker.postMessage({ id, file: entry.file });
    }
}

// The command's own messages, in a player's words, with the years it named.
const single = /^The year is (-?\d+)\.$/;
const run = /^This file contains the years (-?\d+) to (-?\d+)\.$/;
const notallowed = (reason) => `This browser did not let the page read this file (${reason}).`;
function verdict(result) {
    if (result.reason)
        return { word: 'Cannot be read', ok: false, text: result.reason };
    if (result.refused)
        return { word: 'Cannot be read', ok: false, text: notallowed(result.refused) };
    if (result.failed)
        return { word: 'Cannot be read', ok: false, text: notallowed(result.failed) };
    const text = result.text.replace(/\n$/, '');
    if (result.status === 0) {
        const one = single.exec(text);
        const many = run.exec(text);
        const first = Number(one?.[1] ?? many?.[1]);
        const last = Number(one?.[1] ?? many?.[2]);
        return { word: 'Year read', ok: true, text, first, last };
    }
    if (text === 'File is not a Stars! data file.')
        return { word: 'Not a Stars! file', ok: false, text };
    return { word: 'Cannot be read', ok: false, text };
}

function answer(entry, result) {
    entry.result = result;
    schedule();
}

// Rows are drawn a batch at a time, never more often than the browser
// draws, and only the new ones: the work per row does not grow with the
// table.
let scheduled = false;
function schedule() {
    if (!scheduled) {
        scheduled = true;
        setTimeout(draw, 0);
    }
}

function cell(row, kind) {
    const td = row.insertCell();
    td.className = kind;
    return td;
}

function makerow(entry) {
    const row = document.createElement('tr');
    const name = document.createElement('bdi');
    name.textContent = entry.shown;
    cell(row, 'name').append(name);
    for (const kind of ['year', 'status', 'report'])
        cell(row, kind);
    entry.row = row;
    byrow.set(row, entry);
}

function fillprogress(entry) {
    const [, , status, report] = entry.row.cells;
    let bar = status.querySelector('progress');
    if (bar === null) {
        bar = document.createElement('progress');
        bar.max = 1;
        bar.setAttribute('aria-label', `Share of ${entry.shown} read`);
        status.replaceChildren(bar);
        report.textContent = 'Reading…';
    }
    bar.value = entry.progress;
}

function fillrow(entry) {
    const v = verdict(entry.result);
    entry.verdict = v;
    const [, year, status, report] = entry.row.cells;
    year.textContent = !v.ok ? '' : v.first === v.last ? String(v.first) : `${v.first}–${v.last}`;
    status.textContent = v.word;
    status.classList.add(v.ok ? 'ok' : 'bad');
    report.textContent = v.text;
    if (v.ok) {
        counts.read += 1;
        counts.years.set(v.last, (counts.years.get(v.last) ?? 0) + 1);
    } else {
        counts.notread += 1;
    }
}

function draw() {
    scheduled = false;
    while (shown < entries.length && entries[shown].result !== undefined) {
        const entry = entries[shown];
        if (entry.row === undefined)
            makerow(entry);
        else
            unplace(entry);
        fillrow(entry);
        place(entry);
        shown += 1;
    }
    const next = entries[shown];
    if (next?.progress !== undefined) {
        if (next.row === undefined) {
            makerow(next);
            place(next);
        }
        fillprogress(next);
    }
    showcounts();
}

const files = (n) => `${n} ${n === 1 ? 'file' : 'files'}`;

function showcounts() {
    const done = counts.read + counts.notread;
    const waiting = entries.length - done;
    const parts = [];
    if (done > 0)
        parts.push(`${files(done)}: ${counts.read} read, ${counts.notread} not read.`);
    if (counts.years.size > 0) {
        const years = [...counts.years].sort(([a], [b]) => b - a).map(([year, n]) => `${year}: ${files(n)}`);
        parts.push(`${years.join(', ')}.`);
    }
    if (waiting > 0)
        parts.push(`${files(waiting)} still to read.`);
    summary.textContent = parts.join(' ');
    results.hidden = entries.length === 0;
    empty.hidden = broken || entries.length !== 0;
}

// Sorting: by name or by year (a run by its last year, then its first),
// either way; rows without a year come last. The rows already shown move
// once; a new row goes straight to its place.
const sorting = { key: null, direction: 1, order: [] };
const byname = (a, b) => (a.shown < b.shown ? -1 : a.shown > b.shown ? 1 : 0);
const collator = new Intl.Collator(undefined, { numeric: true });
const byrow = new WeakMap();
function compare(a, b) {
    let d = 0;
    if (sorting.key === 'year') {
        const ay = a.verdict?.ok === true;
        const by = b.verdict?.ok === true;
        if (ay !== by)
            return ay ? -1 : 1;
        d = ay ? a.verdict.last - b.verdict.last || a.verdict.first - b.verdict.first : 0;
    } else {
        d = collator.compare(a.shown, b.shown);
    }
    return d * sorting.direction || a.index - b.index;
}

// A row goes to the end of the table, or where the sorting puts it.
function place(entry) {
    if (sorting.key === null) {
        if (!entry.row.isConnected)
            rows.append(entry.row);
        return;
    }
    const order = sorting.order;
    let low = 0;
    let high = order.length;
    while (low < high) {
        const middle = (low + high) >> 1;
        if (compare(order[middle], entry) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    order.splice(low, 0, entry);
    rows.insertBefore(entry.row, order[low + 1]?.row ?? null);
}

// A row that was still being read leaves its place before it takes its
// final one.
function unplace(entry) {
    const at = sorting.key === null ? -1 : sorting.order.indexOf(entry);
    if (at >= 0)
        sorting.order.splice(at, 1);
}

for (const button of document.querySelectorAll('button.sort')) {
    button.addEventListener('click', () => {
        const key = button.dataset.key;
        sorting.direction = sorting.key === key ? -sorting.direction : 1;
        sorting.key = key;
        for (const th of document.querySelectorAll('th[data-key]')) {
            if (th.dataset.key === key)
                th.setAttribute('aria-sort', sorting.direction === 1 ? 'ascending' : 'descending');
            else
                th.removeAttribute('aria-sort');
        }
        const visible = entries.filter((entry) => entry.row !== undefined);
        sorting.order = visible.sort(compare);
        rows.append(...sorting.order.map((entry) => entry.row));
    });
}

// New files join the end of the list and go to the workers at once.
function report(list) {
    if (broken)
        return;
    for (const item of list) {
        const entry = { shown: item.shown, file: item.file, index: entries.length };
        if (item.reason !== undefined)
            entry.result = { reason: item.reason };
        entries.push(entry);
    }
    pump();
    schedule();
}

// A folder's files, each named by its path from the folder, in the order
// of their paths, for a chosen folder and a dropped one alike.
const bypath = (list) => list.sort(byname);

async function entryfiles(entry, path) {
    if (entry.isFile) {
        try {
            return [{ shown: path + entry.name, file: await new Promise((ok, fail) => entry.file(ok, fail)) }];
        } catch (error) {
            return [{ shown: path + entry.name, reason: notallowed(String(error?.name ?? error)) }];
        }
    }
    const reader = entry.createReader();
    const found = [];
    for (;;) {
        const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
        if (batch.length === 0)
            break;
        for (const child of batch)
            found.push(...(await entryfiles(child, `${path}${entry.name}/`)));
    }
    return found;
}

async function handlefiles(handle, path) {
    if (handle.kind === 'file')
        return [{ shown: path + handle.name, file: await handle.getFile() }];
    const found = [];
    for await (const child of handle.values())
        found.push(...(await handlefiles(child, `${path}${handle.name}/`)));
    return found;
}

const fromdisk = location.protocol === 'file:';
const nofolder = fromdisk
    ? 'This browser does not let a page opened from disk read a dropped folder. Choose the folder with “Choose a folder…” instead.'
    : 'The browser could not read this folder. Choose it with “Choose a folder…” instead.';

// A dropped folder is read by its entries, or else by its file system
// handle (which a page opened from disk may still get); each item keeps its
// place in the drop. Both are asked for while the drop is still going on.
function dropped(transfer) {
    const plain = [...transfer.files];
    const items = [...transfer.items].filter((item) => item.kind === 'file');
    const asked = items.map((item, i) => ({
        entry: item.webkitGetAsEntry?.() ?? null,
        handle: item.getAsFileSystemHandle?.().catch(() => null) ?? Promise.resolve(null),
        file: plain[i],
    }));
    return Promise.all(asked.map(async ({ entry, handle, file }) => {
        if (!entry?.isDirectory)
            return file ? [{ shown: file.name, file }] : [];
        try {
            return bypath(await entryfiles(entry, ''));
        } catch {
            // Chromium refuses the entries of a folder dropped on a page
            // opened from disk.
        }
        try {
            const folder = await handle;
            if (folder?.kind === 'directory')
                return bypath(await handlefiles(folder, ''));
        } catch {
            // Nor may the handle work.
        }
        return [{ shown: `${entry.name}/`, reason: nofolder }];
    })).then((lists) => lists.flat());
}

// The whole window takes drops: a file let go anywhere is read, never
// opened by the browser in place of the page.
const zone = document.getElementById('zone');
const hasfiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
for (const type of ['dragenter', 'dragover']) {
    window.addEventListener(type, (event) => {
        event.preventDefault();
        if (hasfiles(event)) {
            event.dataTransfer.dropEffect = 'copy';
            zone.classList.add('over');
        }
    });
}
window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null)
        zone.classList.remove('over');
});
window.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    if (event.dataTransfer) {
        const mine = generation;
        dropped(event.dataTransfer).then((list) => {
            if (generation === mine)
                report(list);
        });
    }
});

const filesinput = document.getElementById('files');
const folderinput = document.getElementById('folder');
document.getElementById('choosefiles').addEventListener('click', () => filesinput.click());
document.getElementById('choosefolder').addEventListener('click', () => folderinput.click());
filesinput.addEventListener('change', () => {
    report([...filesinput.files].map((file) => ({ shown: file.name, file })));
    filesinput.value = '';
});
folderinput.addEventListener('change', () => {
    report(bypath([...folderinput.files].map((file) => ({ shown: file.webkitRelativePath || file.name, file }))));
    folderinput.value = '';
});

// Clear stops every read at once: the workers go, and the next files get
// new ones.
document.getElementById('clear').addEventListener('click', () => {
    generation += 1;
    stopworkers();
    if (inpage) {
        inpage = false;
        waiting();
    }
    entries = [];
    sent = 0;
    shown = 0;
    counts = { read: 0, notread: 0, years: new Map() };
    sorting.key = null;
    sorting.order = [];
    for (const th of document.querySelectorAll('th[data-key]'))
        th.removeAttribute('aria-sort');
    rows.replaceChildren();
    showcounts();
});

// The table as CSV, as it is sorted: the years as numbers, every text a
// quoted string that a spreadsheet keeps as text, never as a formula, and a
// byte-order mark, so that names in any language come out as they are.
function csvtext(text) {
    const safe = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
    return `"${safe.replaceAll('"', '""')}"`;
}

document.getElementById('save').addEventListener('click', () => {
    const lines = [['File', 'First year', 'Last year', 'Result', 'What Kalvex says'].map(csvtext).join(',')];
    for (const row of rows.rows) {
        const entry = byrow.get(row);
        if (entry?.verdict === undefined)
            continue;
        const v = entry.verdict;
        const years = v.ok ? [String(v.first), String(v.last)] : ['', ''];
        lines.push([csvtext(entry.shown), ...years, csvtext(v.word), csvtext(v.text)].join(','));
    }
    const csv = `\uFEFF${lines.join('\r\n')}\r\n`;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv;charset=utf-8' }));
    link.download = 'kalvex.csv';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
});

showcounts();
}
