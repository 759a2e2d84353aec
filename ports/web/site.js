// The page served as a site, kept on a phone's home screen or installed:
// it has the service worker keep it for use offline, takes the files the
// system opens with it (launchQueue) and the files shared with it (which
// the worker keeps, for its folder alone, until the page is opened on its
// own or Clear), and says once what stands in the way of any of that, and
// where rows came from a share. Opened from disk, or as the page on its own,
// none of this starts: the site's index.html alone links a manifest, and
// no browser keeps a page from disk.
import { asked } from './table.js';

// The worker's cache of files shared with this folder's site: sw.js sits
// beside the page, so the folder is the worker's scope.
const sharedcache = () => `kalvex-shared ${new URL('.', location.href).pathname}`;

const notes = {
    insecure: 'This page reads files here, but cannot be kept for use offline: browsers keep a site only when it is served over https.',
    noworker: 'This page reads files here, but cannot be kept for use offline: the site’s sw.js does not start (its README.TXT says how to serve it).',
    notkept: 'This page reads files here, but cannot be kept for use offline: the site’s files on this server do not all match its sw.js (one is missing, or from another release). Tell the host to copy every file of one release’s site again.',
    cut: 'This page reads files here, but cannot be kept for use offline: the site’s sw.js on this server is cut short or empty, so it keeps nothing. Tell the host to copy every file of one release’s site again.',
    noroom: 'This page reads files here, but cannot be kept for use offline: this device has no room left for it. Free some space on it, then open this page again.',
    updated: 'A new Kalvex is ready: it opens the next time you open this page.',
    unread: 'Kalvex could not read back the files shared with it. Share them again, or choose them here.',
};
// Rows from a share always come with this sentence, whatever the address
// says: anyone can link to ?share=none.
const sharednote = 'The files below were shared with Kalvex. If you did not share them just now, another site sent them: press Clear and choose your files here.';
// The worker's word on a share, from the address it sends the page to:
// alone where no row waits, else the second sentence after the rows' own.
// A Map, so that no name of an object's own is taken for one.
const outcomes = new Map(Object.entries({
    refused: ['Another site tried to hand files to Kalvex as if you had shared them; Kalvex did not take them. Share files from your own apps, or choose them here.',
        'Just now another site tried to hand files to Kalvex as if you had shared them; Kalvex did not take them.'],
    none: ['Nothing was shared with Kalvex. Share Stars! files with it, or choose them here.',
        'Nothing more was shared with Kalvex just now.'],
    failed: ['The browser could not hand the shared files to Kalvex. Choose the files here instead.',
        'Just now the browser could not hand every shared file to Kalvex: choose the missing ones here.'],
    full: ['This device has no room left to keep the files shared with Kalvex. Choose the files here instead.',
        'Just now this device had no room left to keep every shared file: choose the missing ones here.'],
}));

// A file kept by the worker, back as a File with the name it was shared
// under.
async function keptfile(cache, request) {
    const response = await cache.match(request);
    const name = decodeURIComponent(response.headers.get('x-kalvex-name') ?? '');
    return asked(name, async () => new File([await response.blob()], name));
}

// Every file shared since the page was last opened on its own or cleared,
// read again at every share, as files chosen one after another stay in the
// table until Clear. A share opens the page anew, so a page closed while
// it reads, or a second share that comes while the first is read, loses
// no row.
async function shared() {
    const cache = await caches.open(sharedcache());
    return Promise.all((await cache.keys()).map((request) => keptfile(cache, request)));
}

const launched = ({ files }) => Promise.all(files.map((handle) => asked(handle.name, () => handle.getFile())));

// TAKE(list) reads the files found as chosen ones; NOTE is the element
// that shows this part's one sentence.
export function startsite({ take, note }) {
    if (!document.querySelector('link[rel="manifest"]') || location.protocol === 'file:')
        return { clear() {} };
    const say = (text) => {
        note.textContent = text;
        note.hidden = false;
    };
    window.launchQueue?.setConsumer((params) => launched(params).then(take));
    if (!window.isSecureContext || !('serviceWorker' in navigator)) {
        say(notes.insecure);
        return { clear() {} };
    }
    // A worker that takes over a page it already controlled is a new
    // release's: the first visit's takes over a page that had none, and
    // is no news.
    let controlled = navigator.serviceWorker.controller !== null;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
        if (controlled)
            say(notes.updated);
        controlled = true;
    });
    // register() resolves as the install starts: a worker that fails its
    // checks leaves no error, only itself become redundant straight from
    // its install, with no other to keep the site (during an update the
    // one kept stays, and says nothing). One that installed and is later
    // replaced by a new release was no failure. Where it failed for want
    // of room it says so first.
    let noroom = false;
    const script = new URL('sw.js', location.href).href;
    navigator.serviceWorker.addEventListener('message', (event) => {
        if (event.data !== 'noroom' || event.source?.scriptURL !== script)
            return;
        noroom = true;
        if (note.textContent === notes.notkept)
            say(notes.noroom);
    });
    navigator.serviceWorker.register('sw.js').then((registration) => {
        const worker = registration.installing;
        let installed = false;
        worker?.addEventListener('statechange', () => {
            const other = registration.active ?? registration.waiting ?? registration.installing;
            if (worker.state !== 'redundant')
                installed = true;
            else if (!installed && (other === null || other.state === 'redundant'))
                say(noroom ? notes.noroom : notes.notkept);
        });
    }, () => say(notes.noworker));
    // A worker is active only once its install is done, and a whole sw.js
    // has kept the page by then (its install is its last part); one cut
    // short installs with nothing to keep, and stays. Asked again a second
    // later: on a loaded machine WebKit may show a worker active before its
    // cache shows the page it kept.
    const keptpage = () => caches.match(new URL('index.html', location.href));
    navigator.serviceWorker.ready.then(keptpage)
        .then((page) => page ?? new Promise((wake) => setTimeout(wake, 1000)).then(keptpage))
        .then((page) => {
            if (page === undefined)
                say(notes.cut);
        }, () => {});
    const share = new URLSearchParams(location.search).get('share');
    let sharesaid = null;
    const sayshare = (text) => {
        sharesaid = text;
        say(text);
    };
    if (share === null)
        caches.delete(sharedcache()).catch(() => {});
    else {
        shared().then((list) => {
            const [alone, after] = outcomes.get(share) ?? [];
            if (list.length > 0)
                sayshare(after === undefined ? sharednote : `${sharednote} ${after}`);
            else if (alone !== undefined)
                sayshare(alone);
            take(list);
        }, () => sayshare(notes.unread));
    }
    return {
        clear() {
            caches.delete(sharedcache()).catch(() => {});
            // What the sentence said of a share went with its rows.
            if (note.textContent === sharesaid)
                note.hidden = true;
        },
    };
}
