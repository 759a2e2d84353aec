// The page's part: it gathers the files a player gives it and shows, for
// each, what the compiled command prints for it with /h and whether it
// succeeded. The command itself, as WebAssembly, does the reading.
import { ConsoleStdout, File, OpenFile, PreopenDirectory, WASI } from '@bjorn3/browser_wasi_shim';
import wasm from 'kalvex.wasm';

const command = WebAssembly.compile(wasm);

// Runs the command once, over the file alone in a read-only folder.
async function runkalvex(name, bytes) {
    const output = [];
    const fds = [
        new OpenFile(new File(new Uint8Array(), { readonly: true })),
        new ConsoleStdout((chunk) => output.push(chunk.slice())),
        new ConsoleStdout((chunk) => output.push(chunk.slice())),
        new PreopenDirectory('/', new Map([[name, new File(bytes, { readonly: true })]])),
    ];
    const wasi = new WASI(['kalvex', name, '/h'], [], fds);
    const instance = await WebAssembly.instantiate(await command, { wasi_snapshot_preview1: wasi.wasiImport });
    const status = wasi.start(instance);
    return { text: new TextDecoder().decode(concat(output)), status };
}

function concat(chunks) {
    const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks) {
        all.set(c, at);
        at += c.length;
    }
    return all;
}

const rows = document.getElementById('rows');

function addrow(shown, report, status) {
    const row = rows.insertRow();
    row.className = 'file';
    const cells = [shown, report.replace(/\n$/, ''), status === 0 ? 'read' : `not read (status ${status})`];
    cells.forEach((text, i) => {
        const cell = row.insertCell();
        cell.className = ['name', 'report', 'status'][i];
        cell.textContent = text;
        if (i === 2)
            cell.classList.add(status === 0 ? 'ok' : 'bad');
    });
}

// One after another, so that the rows keep the order the files came in.
let queue = Promise.resolve();
function report(files) {
    queue = queue.then(async () => {
        for (const { shown, file } of files) {
            const { text, status } = await runkalvex(file.name, new Uint8Array(await file.arrayBuffer()));
            addrow(shown, text, status);
        }
    });
}

const byname = (a, b) => (a.shown < b.shown ? -1 : a.shown > b.shown ? 1 : 0);

// A dropped folder gives the files in it and in its subfolders, in name order.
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

const zone = document.getElementById('zone');
zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
});
zone.addEventListener('dragleave', () => zone.classList.remove('over'));
zone.addEventListener('drop', async (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
    const entries = items.map((item) => item.webkitGetAsEntry?.());
    const plain = [...event.dataTransfer.files];
    const files = [];
    for (const [i, entry] of entries.entries()) {
        if (entry?.isDirectory)
            files.push(...(await entryfiles(entry, '')));
        else if (plain[i])
            files.push({ shown: plain[i].name, file: plain[i] });
    }
    report(files);
});

document.getElementById('files').addEventListener('change', (event) => {
    report([...event.target.files].map((file) => ({ shown: file.name, file })));
    event.target.value = '';
});
document.getElementById('folder').addEventListener('change', (event) => {
    report([...event.target.files].map((file) => ({ shown: file.webkitRelativePath || file.name, file })).sort(byname));
    event.target.value = '';
});
