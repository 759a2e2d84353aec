// The site's service worker. It keeps the site's own files, as this
// release made them, in a cache named by the release and by the site's
// folder, and serves them from there first, so that the page opens and
// reads files with no network. A host may serve several Kalvex sites on
// one origin, each in a folder of its own, and their workers share the
// origin's caches: each touches only the caches its own folder made. A new
// release's worker is a new file (its list below changes): it fetches the
// new files past the HTTP cache, each checked against its digest, and only
// then takes over and deletes its folder's caches of older releases, so
// that a host's half-copied folder never becomes a page. Files shared with
// the installed app arrive as a POST to share: they are kept in the
// folder's cache of shared files, which the page reads at every share and
// which only the page opened on its own, or Clear, empties.
const release = /*RELEASE*/;
const scope = new URL(self.registration.scope);
const cachename = `${release.name} ${scope.pathname}`;
const sharedcache = `kalvex-shared ${scope.pathname}`;
const releasename = /^kalvex-\d+\.\d+\.\d+-[0-9a-f]{12} (.*)$/;
const offline = 'Kalvex is no longer kept on this device and the network cannot be reached: open this page again once you are online.';

const sentence = (body) => new Response(`<!DOCTYPE html><html lang="en"><meta charset="utf-8"><title>Kalvex</title><p>${body}</p></html>`,
    { headers: { 'content-type': 'text/html; charset=utf-8' } });
const html = (text) => text.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);

// This folder's caches of other releases.
async function earlier() {
    return (await caches.keys()).filter((name) => name !== cachename && releasename.exec(name)?.[1] === scope.pathname);
}

// A file fetched and checked, kept with its digest, so that the next
// release takes it from here where the file is unchanged.
async function fetched(path) {
    const integrity = release.files[path];
    const response = await fetch(new Request(path, { cache: 'reload', integrity }));
    if (!response.ok)
        throw new Error(`${path}: ${response.status}`);
    const headers = new Headers(response.headers);
    headers.set('x-kalvex-integrity', integrity);
    return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

async function unchanged(path) {
    for (const name of await earlier()) {
        const old = await (await caches.open(name)).match(path);
        if (old?.headers.get('x-kalvex-integrity') === release.files[path])
            return old;
    }
    return fetched(path);
}

self.addEventListener('activate', (event) => {
    event.waitUntil((async () => {
        for (const name of await earlier())
            await caches.delete(name);
        await self.clients.claim();
    })());
});

// A file the browser dropped from the cache is fetched again, and kept
// again where it is still this release's.
async function kept(path, request) {
    const cache = await caches.open(cachename);
    const cached = await cache.match(path);
    if (cached)
        return cached;
    try {
        const response = await fetched(path);
        await cache.put(path, response.clone());
        return response;
    } catch {
        try {
            return await fetch(request);
        } catch (error) {
            if (request.mode !== 'navigate')
                throw error;
            return sentence(offline);
        }
    }
}

// Any other address in the folder opened with no network gets a sentence
// that leads back to the page. Other requests get the browser's own error:
// the page's policy lets it fetch nothing but blobs, and a script of the
// host's in the folder that asks must see that it failed, not a page of
// words.
async function elsewhere(request) {
    try {
        return await fetch(request);
    } catch {
        return sentence(`This address is not one of Kalvex’s files, and the network cannot be reached: <a href="${html(scope.href)}">Kalvex</a> itself opens with no network.`);
    }
}

// A page of another site may post a form to share as a share sheet does.
// What the browser tells the worker of a post's source differs by engine
// (ports/web/README.md has the table): the referrer, unless the page's
// policy withholds it; that policy (Blink and Gecko); Blink's Origin
// header, the posting page's origin, or "null" where its policy withholds
// it or its origin is opaque; and Blink's clientId, the page that the post
// replaces in its window. A share sheet's post names no page and no
// origin, under the browser's default policy: Blink's Origin header says
// "null" for it too, so "null" alone refuses nothing. A page of this origin
// could write the caches itself.
const withheld = new Set(['no-referrer', 'same-origin']);
async function fromelsewhere(event) {
    const { referrer, referrerPolicy, headers } = event.request;
    if (referrer !== '' ? new URL(referrer).origin !== scope.origin : withheld.has(referrerPolicy))
        return true;
    const origin = headers.get('origin');
    if (origin !== null && origin !== 'null' && origin !== scope.origin)
        return true;
    return event.clientId !== '' && await self.clients.get(event.clientId) === undefined;
}

async function share(event) {
    let outcome = '';
    try {
        if (await fromelsewhere(event))
            outcome = '=refused';
        else {
            // A share sheet that sent nothing may still send one empty part.
            const files = (await event.request.formData()).getAll('files')
                .filter((file) => typeof file !== 'string' && (file.name !== '' || file.size > 0));
            if (files.length === 0)
                outcome = '=none';
            const cache = await caches.open(sharedcache);
            for (const file of files) {
                await cache.put(`shared/${crypto.randomUUID()}`,
                    new Response(file, { headers: { 'x-kalvex-name': encodeURIComponent(file.name) } }));
            }
        }
    } catch (error) {
        outcome = error?.name === 'QuotaExceededError' ? '=full' : '=failed';
    }
    return Response.redirect(`${scope.href}?share${outcome}`, 303);
}

self.addEventListener('fetch', (event) => {
    const { request } = event;
    const url = new URL(request.url);
    if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname))
        return;
    const path = url.pathname.slice(scope.pathname.length) || 'index.html';
    if (request.method === 'POST' && path === 'share')
        event.respondWith(share(event));
    else if (request.method === 'GET' && Object.hasOwn(release.files, path))
        event.respondWith(kept(path, request));
    else if (request.method === 'GET' && request.mode === 'navigate')
        event.respondWith(elsewhere(request));
});

// Last, so that a sw.js cut short, which may still parse, installs with
// nothing kept: the page then says so. Where the device has no room, the
// worker tells the page, which would else say the files do not match.
self.addEventListener('install', (event) => {
    event.waitUntil((async () => {
        try {
            const cache = await caches.open(cachename);
            await Promise.all(Object.keys(release.files).map(async (path) => cache.put(path, await unchanged(path))));
        } catch (error) {
            await caches.delete(cachename);
            if (error?.name === 'QuotaExceededError') {
                for (const client of await self.clients.matchAll({ type: 'window', includeUncontrolled: true }))
                    client.postMessage('noroom');
            }
            throw error;
        }
        await self.skipWaiting();
    })());
});
