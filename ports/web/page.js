// The page's part: it gathers the files a player gives it, has the worker
// run the compiled command on each in turn, and shows for each what the
// command printed with /h and, in plain words, what that means. The command
// itself does the reading; the page computes nothing from a file.
/* global WORKER_SOURCE */

const rows = document.getElementById('rows');
const results = document.getElementById('results');
const empty = document.getElementById('empty');
const summary = document.getElementById('summary');

// The worker comes from this page's own text, so that the page needs no
// second file and works opened from disk.
const workerurl = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
let worker = null;
const waiting = new Map();
let nextid = 0;

function startworker() {
    worker = new Worker(workerurl);
    worker.onmessage = ({ data }) => {
        waiting.get(data.id)?.(data);
        waiting.delete(data.id);
    };
    // A worker that dies fails the file it had, and the next file gets a new one.
    worker.onerror = () => {
        for (const done of waiting.values())
            done({ failed: true });
        waiting.clear();
        worker.terminate();
        startworker();
    };
}
startworker();

function runkalvex(file) {
    return new Promise((done) => {
        const id = nextid++;
        waiting.set(id, done);
        worker.postMessage({ id, file });
    });
}

// The command's own messages, in a player's words.
function verdict(result) {
    if (result.failed)
        return { word: 'Cannot be read', ok: false, text: 'The browser could not read this file.' };
    const text = result.text.replace(/\n$/, '');
    if (result.status === 0)
        return { word: 'Year read', ok: true, text };
    if (text === 'File is not a Stars! data file.')
        return { word: 'Not a Stars! file', ok: false, text };
    return { word: 'Cannot be read', ok: false, text };
}

function showcounts() {
    const all = rows.rows.length;
    const read = rows.querySelectorAll('td.ok').length;
    const files = (n) => `${n} ${n === 1 ? 'file' : 'files'}`;
    summary.textContent = all === 0 ? '' : `${files(all)}: ${read} read, ${all - read} not read.`;
    results.hidden = all === 0;
    empty.hidden = all !== 0;
}

function addrow(shown, result) {
    const { word, ok, text } = verdict(result);
    const row = rows.insertRow();
    for (const [kind, content] of [['name', shown], ['status', word], ['report', text]]) {
        const cell = row.insertCell();
        cell.className = kind;
        cell.textContent = content;
        if (kind === 'status')
            cell.classList.add(ok ? 'ok' : 'bad');
    }
    showcounts();
}

// One file after another, so that the rows keep the order the files came
// in. Clear drops the files still waiting.
let queue = Promise.resolve();
let generation = 0;
function report(files) {
    const mine = generation;
    queue = queue.then(async () => {
        for (const { shown, file } of files) {
            if (generation !== mine)
                return;
            let result;
            try {
                result = await runkalvex(file);
            } catch {
                result = { failed: true };
            }
            if (generation === mine)
                addrow(shown, result);
        }
    });
}

const byname = (a, b) => (a.shown < b.shown ? -1 : a.shown > b.shown ? 1 : 0);

// A dropped folder gives the files in it and in its subfolders, each named
// by its path from the dropped folder, in name order within each folder.
async function entryfiles(entry, path) {
    if (entry.isFile)
        return [{ shown: path + entry.name, file: await new Promise((ok, fail) => entry.file(ok, fail)) }];
    const reader = entry.createReader();
    const children = [];
    for (;;) {
        const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
        if (batch.length === 0)
            break;
        children.push(...batch);
    }
    children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const files = [];
    for (const child of children)
        files.push(...(await entryfiles(child, `${path}${entry.name}/`)));
    return files;
}

async function droppedfiles(transfer) {
    const items = [...transfer.items].filter((item) => item.kind === 'file');
    const entries = items.map((item) => item.webkitGetAsEntry?.());
    const plain = [...transfer.files];
    const files = [];
    for (const [i, entry] of entries.entries()) {
        try {
            if (entry?.isDirectory)
                files.push(...(await entryfiles(entry, '')));
            else if (plain[i])
                files.push({ shown: plain[i].name, file: plain[i] });
        } catch {
            addrow(entry?.name ?? plain[i]?.name ?? '', { failed: true });
        }
    }
    return files;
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
window.addEventListener('drop', async (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    if (event.dataTransfer)
        report(await droppedfiles(event.dataTransfer));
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
    report([...folderinput.files].map((file) => ({ shown: file.webkitRelativePath || file.name, file })).sort(byname));
    folderinput.value = '';
});

document.getElementById('clear').addEventListener('click', () => {
    generation += 1;
    rows.replaceChildren();
    showcounts();
});

// The table as CSV, one line for each file.
document.getElementById('save').addEventListener('click', () => {
    const quote = (text) => `"${text.replace(/"/g, '""')}"`;
    const lines = [['File', 'Result', 'What Kalvex says'], ...[...rows.rows].map((row) => [...row.cells].map((c) => c.textContent))];
    const csv = lines.map((cells) => cells.map(quote).join(',')).join('\r\n') + '\r\n';
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
    link.download = 'kalvex.csv';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
});

showcounts();
