// The site's service worker. It keeps the site's own files, as this
// release made them, in a cache named by the release, and serves them from
// there first, so that the page opens and reads files with no network. A
// new release's worker is a new file (its list below changes): it fetches
// the new files past the HTTP cache, each checked against its digest, and
// only then takes over and deletes the caches of older releases, so that a
// host's half-copied folder never becomes a page. Files shared with the
// installed app arrive as a POST to share: they are kept in a cache of
// their own, which the page reads and empties, before the page is opened.
const release = /*RELEASE*/;
const sharedcache = 'kalvex-shared';
const scope = new URL('./', self.location.href);
const offline = 'Kalvex is no longer kept on this device and the network cannot be reached: open this page again once you are online.';

const earlier = async () => (await caches.keys())
    .filter((name) => name.startsWith('kalvex-') && name !== release.name && name !== sharedcache);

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

self.addEventListener('install', (event) => {
    event.waitUntil((async () => {
        try {
            const cache = await caches.open(release.name);
            await Promise.all(Object.keys(release.files).map(async (path) => cache.put(path, await unchanged(path))));
        } catch (error) {
            await caches.delete(release.name);
            throw error;
        }
        await self.skipWaiting();
    })());
});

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
    const cache = await caches.open(release.name);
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
            return new Response(`<!DOCTYPE html><html lang="en"><meta charset="utf-8"><title>Kalvex</title><p>${offline}</p></html>`,
                { headers: { 'content-type': 'text/html; charset=utf-8' } });
        }
    }
}

async function share(request) {
    let outcome = '';
    try {
        // A share sheet that sent nothing may still send one empty part.
        const files = (await request.formData()).getAll('files')
            .filter((file) => typeof file !== 'string' && (file.name !== '' || file.size > 0));
        if (files.length === 0)
            outcome = '=none';
        const cache = await caches.open(sharedcache);
        for (const file of files) {
            await cache.put(`shared/${crypto.randomUUID()}`,
                new Response(file, { headers: { 'x-kalvex-name': encodeURIComponent(file.name) } }));
        }
    } catch {
        outcome = '=failed';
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
        event.respondWith(share(request));
    else if (request.method === 'GET' && path in release.files)
        event.respondWith(kept(path, request));
});
