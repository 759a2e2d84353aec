// The page served as a site, kept on a phone's home screen or installed:
// it has the service worker keep it for use offline, takes the files the
// system opens with it (launchQueue) and the files shared with it (which
// the worker keeps until the page reads them), and says once what stands
// in the way of any of that. Opened from disk, or as the page on its own,
// none of this starts: the site's index.html alone links a manifest, and
// no browser keeps a page from disk.
import { asked } from './table.js';

export const sharedcache = 'kalvex-shared';

const notes = {
    insecure: 'This page reads files here, but cannot be kept for use offline: browsers keep a site only when it is served over https.',
    noworker: 'This page reads files here, but cannot be kept for use offline: the site’s sw.js does not start (its README.TXT says how to serve it).',
    updated: 'A new Kalvex is ready: it opens the next time you open this page.',
    none: 'Nothing was shared with Kalvex. Share Stars! files with it, or choose them here.',
    failed: 'The browser could not hand every shared file to Kalvex; a file may be too large for it to hold. Choose the files here instead.',
};

// A file kept by the worker, back as a File with the name it was shared
// under.
async function keptfile(cache, request) {
    const response = await cache.match(request);
    const name = decodeURIComponent(response.headers.get('x-kalvex-name') ?? '');
    return asked(name, async () => new File([await response.blob()], name));
}

// Every file shared since the page was last opened on its own: a second
// share that comes while the first is read opens the page anew, and both
// shares' files are read again, so that no row is lost.
async function shared() {
    const cache = await caches.open(sharedcache);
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
    const hadworker = navigator.serviceWorker.controller !== null;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
        if (hadworker)
            say(notes.updated);
    });
    navigator.serviceWorker.register('sw.js').catch(() => say(notes.noworker));
    const share = new URLSearchParams(location.search).get('share');
    if (share === null)
        caches.delete(sharedcache).catch(() => {});
    else {
        if (share in notes)
            say(notes[share]);
        shared().then(take, () => say(notes.failed));
    }
    return {
        clear() {
            caches.delete(sharedcache).catch(() => {});
        },
    };
}
