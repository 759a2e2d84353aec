// Gathers the files a player gives the page: chosen files, a chosen folder,
// and files and folders dropped anywhere on the window. A folder's files
// are named by their paths from the folder and come in the order of their
// paths, chosen or dropped alike; a dropped folder the browser will not
// list gets one item that says so, in its place, and so does a file of it
// that the browser will not hand over. What was being gathered when Clear
// was pressed never arrives.
import { asked } from './table.js';

const byname = (a, b) => (a.shown < b.shown ? -1 : a.shown > b.shown ? 1 : 0);
const bypath = (list) => list.sort(byname);

async function entryfiles(entry, path) {
    if (entry.isFile)
        return [await asked(path + entry.name, () => new Promise((ok, fail) => entry.file(ok, fail)))];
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
        return [await asked(path + handle.name, () => handle.getFile())];
    const found = [];
    for await (const child of handle.values())
        found.push(...(await handlefiles(child, `${path}${handle.name}/`)));
    return found;
}

const nofolder = location.protocol === 'file:'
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

// ELEMENTS: the buttons and the inputs they open, and the zone that shows
// a drag over the window. Each list of files gathered goes to FOUND(list).
// The cancel it returns drops what is still being gathered.
export function gather({ choosefiles, choosefolder, filesinput, folderinput, zone }, found) {
    let generation = 0;
    const hasfiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
    // The whole window takes drops: a file let go anywhere is read, never
    // opened by the browser in place of the page.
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
                    found(list);
            });
        }
    });
    choosefiles.addEventListener('click', () => filesinput.click());
    choosefolder.addEventListener('click', () => folderinput.click());
    filesinput.addEventListener('change', () => {
        found([...filesinput.files].map((file) => ({ shown: file.name, file })));
        filesinput.value = '';
    });
    folderinput.addEventListener('change', () => {
        found(bypath([...folderinput.files].map((file) => ({ shown: file.webkitRelativePath || file.name, file }))));
        folderinput.value = '';
    });
    return () => {
        generation += 1;
    };
}
