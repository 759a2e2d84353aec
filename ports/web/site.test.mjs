// Tests the site in the three engines players' browsers are built on
// (Blink, Gecko and WebKit), served from 127.0.0.1 as its README.TXT says,
// at a server's root and under /kalvex/: the page reads chosen files; its
// service worker keeps it, so that with the server stopped it opens again
// and reads, and an address of its folder that is no file gets its
// sentence; the next release's site, put in its place, is the page from
// the visit after the one that found it, with the old cache gone; files
// shared through the worker (a POST as Android's share sheet makes it)
// become rows, said to be shared, again at every later share until Clear,
// a second share while the first is read loses none, two of one name are
// two, a share with no file says so, and the next release keeps them;
// pages of another site that post files in each way of README.md's table
// are refused where the engine tells the worker where the post came from;
// two sites in two folders of one origin keep to their own caches and
// shares through each other's visits, updates and Clear; a first visit
// whose files do not match its sw.js says the site cannot be kept, the page
// on its own starts no worker; a cache the browser emptied and a host's
// wrong content types still leave a page that reads, or one sentence that
// says what to do. In Blink alone (the one engine that installs sites
// here): nothing stands in the way of installing it, and a file the system
// opens with the installed app becomes a row. Each case has a time bound,
// and each gets a server and an origin of its own.
// usage: node site.test.mjs SITE VERSION NEXTSITE NEXTVERSION PAGE [ENGINE...]
//   SITE, NEXTSITE: the site folders of a release and of the one after it
//   PAGE: the release's page on its own, kalvex-VERSION.html
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { networkInterfaces, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { engines, onpath } from './engines.mjs';
import { header, rowsnow, sparserun, tally, types, waitrows } from './harness.mjs';

const [site, version, nextsite, nextversion, page, ...asked] = process.argv.slice(2);
const chosen = asked.length > 0 ? asked : Object.keys(engines);
const casefilter = process.env.KALVEX_CASES ? new RegExp(process.env.KALVEX_CASES) : null;
setTimeout(() => {
    console.error('site test: no end within 1200 s');
    process.exit(1);
}, 1_200_000).unref();

const dir = mkdtempSync(join(tmpdir(), 'kalvex-site-'));
const path = (name) => join(dir, name);
const files = {
    'game.m1': [...header(37, 0, 0), ...new Array(100).fill(0x1a)],
    'game.h1': [...header(0, 0, 4), 1, ...new Array(300).fill(0x0d), 37, 0],
    'ten.m1': header(37, 0, 0).slice(0, 10),
    'Spiel-Übersicht ☃.m1': [...header(10, 0, 0), 0],
};
for (const [name, bytes] of Object.entries(files))
    writeFileSync(path(name), Buffer.from(bytes));
// A second game.m1, of another game's folder.
mkdirSync(path('other'));
writeFileSync(path('other/game.m1'), Buffer.from([...header(20, 0, 0), ...new Array(100).fill(0x1a)]));
// A run of 40 MiB, long enough to be still in its read when a second
// share comes.
sparserun(path('long.h1'), 40 * 1024 * 1024 + 3, 38);
const rows = {
    'game.m1': ['game.m1', '2437', 'Year read', 'The year is 2437.'],
    'game.h1': ['game.h1', '2400–2437', 'Year read', 'This file contains the years 2400 to 2437.'],
    'ten.m1': ['ten.m1', '', 'Not a Stars! file', 'File is not a Stars! data file.'],
    'Spiel-Übersicht ☃.m1': ['Spiel-Übersicht ☃.m1', '2410', 'Year read', 'The year is 2410.'],
    'long.h1': ['long.h1', '2400–2438', 'Year read', 'This file contains the years 2400 to 2438.'],
    'other/game.m1': ['game.m1', '2420', 'Year read', 'The year is 2420.'],
    'planted.m1': ['planted.m1', '2499', 'Year read', 'The year is 2499.'],
};
const fixtures = ['game.m1', 'game.h1', 'ten.m1', 'Spiel-Übersicht ☃.m1'];
const notes = {
    updated: 'A new Kalvex is ready: it opens the next time you open this page.',
    none: 'Nothing was shared with Kalvex. Share Stars! files with it, or choose them here.',
    noworker: 'This page reads files here, but cannot be kept for use offline: the site’s sw.js does not start (its README.TXT says how to serve it).',
    notkept: 'This page reads files here, but cannot be kept for use offline: the site’s files on this server do not all match its sw.js (one is missing, or from another release). Tell the host to copy every file of one release’s site again.',
    offline: 'Kalvex is no longer kept on this device and the network cannot be reached: open this page again once you are online.',
    elsewhere: 'This address is not one of Kalvex’s files, and the network cannot be reached: Kalvex itself opens with no network.',
    shared: 'The files below were shared with Kalvex. If you did not share them just now, another site sent them: press Clear and choose your files here.',
    refused: 'Another site tried to hand files to Kalvex as if you had shared them; Kalvex did not take them. Share files from your own apps, or choose them here.',
    failed: 'The browser could not hand the shared files to Kalvex. Choose the files here instead.',
    full: 'This device has no room left to keep the files shared with Kalvex. Choose the files here instead.',
    cut: 'This page reads files here, but cannot be kept for use offline: the site’s sw.js on this server is cut short or empty, so it keeps nothing. Tell the host to copy every file of one release’s site again.',
    noroom: 'This page reads files here, but cannot be kept for use offline: this device has no room left for it. Free some space on it, then open this page again.',
    insecure: 'This page reads files here, but cannot be kept for use offline: browsers keep a site only when it is served over https.',
};
// What each outcome of a share adds to the rows' own sentence where rows
// from a share wait.
const added = {
    none: 'Nothing more was shared with Kalvex just now.',
    refused: 'Just now another site tried to hand files to Kalvex as if you had shared them; Kalvex did not take them.',
    failed: 'Just now the browser could not hand every shared file to Kalvex: choose the missing ones here.',
    full: 'Just now this device had no room left to keep every shared file: choose the missing ones here.',
};

// What the README.TXT of the site tells a host to send.
const readme = readFileSync(join(site, 'README.TXT'), 'latin1');
const policy = /^ {4}Content-Security-Policy: (.*)\r$/m.exec(readme)[1];
for (const [suffix, type] of Object.entries(types))
    assert.ok(suffix === 'TXT' || readme.includes(` .${suffix} `) && readme.includes(type), `README.TXT names ${type} for .${suffix}`);
// A page of the test's own at the site, which posts the files chosen in it
// to the share target as a share sheet does, as the site's manifest FOLDER
// asks.
function sharer(folder) {
    const { action, method, enctype, params } = JSON.parse(readFileSync(join(folder, 'manifest.webmanifest'), 'utf8')).share_target;
    return `<!DOCTYPE html><title>share</title><form method="${method}" action="${action}" enctype="${enctype}">
<input type="file" name="${params.files[0].name}" id="files" multiple><button id="send">Share</button></form>`;
}
// Pages of another site that make planted.m1 in script and post it to the
// site's share at SHARE as a share sheet would, under the referrer policy
// POLICY: form.html in its own window (with the form's REL), popup.html
// into a new window NAME it opens at a click, blob.html from a blob: page it makes
// of itself, frame.html from a frame of that site inside it. SANDBOX
// serves it sandboxed to an opaque origin, its windows let out of the
// sandbox.
const planting = `const planted = new DataTransfer();
planted.items.add(new File([new Uint8Array(${JSON.stringify(files['game.m1'].with(12, 99))})], 'planted.m1'));
document.getElementById('files').files = planted.files;`;
const plantform = (share, { policy = 'strict-origin-when-cross-origin', rel = '', target = '' }, then = '') => `<!DOCTYPE html><title>planter</title>
<meta name="referrer" content="${policy}"><form method="post" action="${share}" enctype="multipart/form-data" rel="${rel}" target="${target}">
<input type="file" name="files" id="files"></form><button id="go">Share</button><script>${planting}${then}</script>`;
const planters = {
    'form.html': (share, options) => plantform(share, options, options.then === 'submit' ? 'document.forms[0].submit();' : ''),
    'popup.html': (share, options) => plantform(share, { ...options, target: options.name }, `
let popup;
document.getElementById('go').onclick = () => {
    popup = window.open('', ${JSON.stringify(options.name)});
    document.forms[0].submit();
};`),
    'blob.html': (share, options) => `<!DOCTYPE html><title>planter</title><meta name="referrer" content="${options.policy ?? 'strict-origin-when-cross-origin'}"><script>
const page = new Blob([${JSON.stringify(plantform(share, options, 'document.forms[0].submit();')).replaceAll('</', '<\\/')}], { type: 'text/html' });
const blob = URL.createObjectURL(page);</script>`,
    'frame.html': (share, options) => `<!DOCTYPE html><title>planter</title><iframe src="form.html?${new URLSearchParams({ ...options, then: 'submit' }).toString().replaceAll('&', '&amp;')}"></iframe>`,
};
const sandbox = 'sandbox allow-forms allow-scripts allow-popups allow-popups-to-escape-sandbox';

// Sites on a port of their own: FOLDERS maps each folder of the server
// (its path, as /kalvex/) to the site folder it serves, the longest first
// where one is in another. OPTIONS may override the content type of a
// file (types), take a file from elsewhere (from: its path), answer 404 for
// some (gone), and let every file but sw.js be kept in the HTTP cache for a
// day (cached). It counts the bytes it sends and the posts it is sent, holds
// back every file but sw.js until its held promise settles, and stops and
// starts again on the same port, as a network lost and found.
async function serve(folders, { types: typed = {}, from = {}, gone = [], cached = false } = {}) {
    const server = { folders, sent: 0, posts: 0, held: null };
    const http = createServer(async (request, response) => {
        const url = new URL(request.url, 'http://here');
        const prefix = Object.keys(server.folders).filter((p) => url.pathname.startsWith(p)).sort((a, b) => b.length - a.length)[0];
        if (request.method !== 'GET' || prefix === undefined) {
            server.posts += request.method === 'POST';
            response.writeHead(404).end();
            return;
        }
        const name = url.pathname.slice(prefix.length) || 'index.html';
        if (name === 'sharer.html') {
            response.writeHead(200, { 'content-type': types.html }).end(sharer(server.folders[prefix]));
            return;
        }
        const file = from[name] ?? join(server.folders[prefix], name);
        if (name.includes('/') || gone.includes(name) || !existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        if (name !== 'sw.js')
            await server.held;
        const body = readFileSync(file);
        server.sent += body.length;
        response.writeHead(200, {
            'content-type': typed[name] ?? types[name.split('.').pop()],
            'content-security-policy': policy,
            'cache-control': cached && name !== 'sw.js' ? 'max-age=86400' : 'no-cache',
        }).end(body);
    });
    server.start = (port = 0) => new Promise((done) => http.listen(port, '127.0.0.1', done));
    server.stop = () => new Promise((done) => {
        http.closeAllConnections();
        http.close(done);
    });
    await server.start();
    server.port = http.address().port;
    server.at = (prefix) => `http://127.0.0.1:${server.port}${prefix}`;
    server.url = server.at(Object.keys(folders)[0]);
    return server;
}

// Until SOURCE is true, asked again while a page is still on its way.
async function until(b, source, seconds = 60) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        let value;
        try {
            value = await b.evaluate(source);
        } catch (error) {
            value = error.message;
        }
        if (value === true)
            return;
        if (Date.now() > end)
            throw new Error(`not so after ${seconds} s: ${source} (last: ${JSON.stringify(value)})`);
        await new Promise((wake) => setTimeout(wake, 100));
    }
}
const note = (b) => b.evaluate('(() => { const note = document.getElementById("sitenote"); return note.hidden ? "" : note.textContent; })()');
// The page's foot, or the text of what stands in the page's place.
const shown = (b) => b.evaluate('(document.querySelector("main > p.note:last-child") ?? document.body).textContent.trim()');
// The page, kept by its worker: a first visit starts the worker, and the
// next is served by it. The worker waited for is its folder's own: where a
// folder lies inside another's, ready may answer with the outer folder's,
// and a visit before the inner one is active stays uncontrolled.
async function kept(b, server) {
    await b.visit(server.url);
    await until(b, 'navigator.serviceWorker.getRegistration().then((r) => r?.active?.state === "activated")');
    await b.visit(server.url);
    await until(b, 'navigator.serviceWorker.controller !== null');
}
async function readsfixtures(b) {
    await b.choose('#files', fixtures.map(path));
    await waitrows(b, fixtures.length);
    assert.deepEqual(await b.evaluate(rowsnow), fixtures.map((name) => rows[name]));
}
async function share(b, server, names) {
    await b.visit(`${server.url}sharer.html`);
    if (names.length > 0)
        await b.choose('#files', names.map(path));
    await b.click('#send');
    await until(b, 'location.search.startsWith("?share") && document.getElementById("rows") !== null');
}
// The load of the page, in ms from the start of its navigation.
const loaded = (b) => until(b, 'document.readyState === "complete"')
    .then(() => b.evaluate('Math.round(performance.getEntriesByType("navigation")[0].loadEventEnd)'));

// The site's caches: the names of this origin's releases and shares.
const cachenames = (b) => b.evaluate('caches.keys()');
const releasesof = (names) => names.filter((name) => name.startsWith('kalvex-') && !name.startsWith('kalvex-shared'));
const sitenote = (text) => `document.getElementById("sitenote").textContent === ${JSON.stringify(text)} && !document.getElementById("sitenote").hidden`;
// The two sites of one origin a host serves in two folders: beside each
// other at the root, the second inside the first under /kalvex/.
const twofolders = (prefix) => (prefix === '/' ? ['/a/', '/b/'] : [prefix, `${prefix}b/`]);

// Two sites of one origin, in the folders X and Y, taken through STEPS in
// their order, each a folder and what befalls it: kept (at two visits, at
// this release or the next), a file shared with it, the next release put in
// its place and taken up at two visits, Clear pressed on its shares; and
// offline, the server stopped, where each folder opens as it was kept,
// with its own shares.
async function twosites(b, steps) {
    const folders = Object.fromEntries(steps.filter(([, , what]) => what === 'kept').map(([f, , , at]) => [f, at === 'next' ? nextsite : site]));
    const server = await serve(folders);
    const model = {};
    const at = (f) => server.at(f);
    const rowsare = async (f, why) => {
        const names = model[f].shares;
        await waitrows(b, names.length).catch((error) => assert.fail(`${f} ${why}: ${error.message}`));
        if (names.length === 0)
            await new Promise((wake) => setTimeout(wake, 300));
        assert.deepEqual(await b.evaluate(rowsnow), names.map((name) => rows[name]), `${f}'s shares ${why}`);
    };
    try {
        for (const [index, [f, , what, arg]] of steps.entries()) {
            const why = `after ${steps.slice(0, index + 1).map(([, said]) => said).join(', ')}`;
            if (what === 'kept') {
                await kept(b, { url: at(f) });
                model[f] = { version: arg === 'next' ? nextversion : version, shares: [] };
            } else if (what === 'share') {
                await share(b, { url: at(f) }, [arg]);
                model[f].shares.push(arg);
                await rowsare(f, why);
            } else if (what === 'next') {
                server.folders[f] = nextsite;
                await b.visit(`${at(f)}?share`);
                await until(b, sitenote(notes.updated)).catch((error) => assert.fail(`${f} ${why}: ${error.message}`));
                model[f].version = nextversion;
                await b.visit(`${at(f)}?share`);
                assert.equal(await shown(b), `Kalvex ${nextversion}`, `${f} ${why}`);
                await rowsare(f, why);
            } else if (what === 'clear') {
                await b.visit(`${at(f)}?share`);
                await rowsare(f, why);
                await b.click('#clear');
                model[f].shares = [];
            } else {
                await server.stop();
                for (const [g, { version: shows }] of Object.entries(model)) {
                    await b.visit(`${at(g)}?share`);
                    assert.equal(await shown(b), `Kalvex ${shows}`, `${g} offline ${why}`);
                    await rowsare(g, `offline ${why}`);
                }
                await server.start(server.port);
            }
        }
    } finally {
        await server.stop().catch(() => {});
    }
}
// The orders of twosites' cases: each with X and Y one way round and the other.
const orders = {
    'one release in both folders; X updated first, then Y, and Y cleared between': (x, y) => [
        [x, 'X kept', 'kept'], [x, 'X shared with', 'share', 'game.m1'], [y, 'Y kept', 'kept'], [y, 'Y shared with', 'share', 'game.h1'],
        [x, 'X updated', 'next'], [x, 'offline', 'offline'], [y, 'Y cleared', 'clear'], [y, 'offline', 'offline'],
        [y, 'Y shared with', 'share', 'ten.m1'], [y, 'Y updated', 'next'], [y, 'offline', 'offline'],
    ],
    'X kept at the next release and Y at this one; X cleared, then Y updated to the release X has': (x, y) => [
        [x, 'X kept', 'kept', 'next'], [x, 'X shared with', 'share', 'game.m1'], [y, 'Y kept', 'kept'], [y, 'Y shared with', 'share', 'game.h1'],
        [x, 'X cleared', 'clear'], [x, 'offline', 'offline'], [x, 'X shared with', 'share', 'ten.m1'],
        [y, 'Y updated', 'next'], [y, 'offline', 'offline'],
    ],
};

// The site as its README.TXT's own command serves it, python3's
// http.server, with the content types it has of its own and no policy: on
// ADDRESS, at a port it picks, the site in PREFIX of the folder it serves,
// with the test's sharer.html beside it.
async function python(prefix, address = '127.0.0.1') {
    const folder = mkdtempSync(join(dir, 'python-'));
    const here = join(folder, prefix);
    mkdirSync(here, { recursive: true });
    for (const name of readdirSync(site))
        symlinkSync(resolve(site, name), join(here, name));
    writeFileSync(join(here, 'sharer.html'), sharer(site));
    const child = spawn('python3', ['-u', '-m', 'http.server', '--bind', address, '--directory', folder, '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const ended = new Promise((done) => child.on('exit', done));
    const port = await new Promise((done, fail) => {
        let said = '';
        child.stdout.on('data', (data) => {
            said += data;
            const port = / port (\d+) /.exec(said)?.[1];
            if (port !== undefined)
                done(port);
        });
        ended.then((status) => fail(new Error(`python3 -m http.server ended with ${status}: ${said}`)));
    });
    return {
        url: `http://${address}:${port}${prefix}`,
        async stop() {
            child.kill();
            await ended;
        },
    };
}
// This machine's first IPv4 address but its loopback's: an origin no
// browser takes for a secure one.
const lan = Object.values(networkInterfaces()).flat().find((face) => face.family === 'IPv4' && !face.internal)?.address;
// A case's third entry, where it has one: the one engine it runs in, and
// why. An engine of null is none: the machine lacks what the case needs.
const blinkonly = (why) => ({ engine: 'Blink', why });

const cases = [
    ['the site reads files as the command does, is kept by its worker, and opens and reads with the server stopped', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await b.visit(server.url);
        await until(b, 'navigator.serviceWorker.ready.then(() => navigator.serviceWorker.controller !== null)');
        // The first visit's worker, which takes the page as it starts, is
        // no new release.
        assert.equal(await note(b), '');
        assert.equal(await b.evaluate('document.getElementById("sitenote").getAttribute("role")'), 'status');
        const first = server.sent;
        await kept(b, server);
        assert.equal(await shown(b), `Kalvex ${version}`);
        assert.equal(await note(b), '');
        const names = await cachenames(b);
        assert.equal(names.length, 1, `caches: ${names}`);
        assert.match(names[0], new RegExp(`^kalvex-${version.replaceAll('.', '\\.')}-`));
        await readsfixtures(b);
        // Only the page's own notes: no name an object has of its own.
        for (const word of ['toString', '__proto__', 'constructor', 'hasOwnProperty']) {
            await b.visit(`${server.url}?share=${word}`);
            await until(b, 'document.getElementById("rows") !== null && document.readyState === "complete"');
            await new Promise((wake) => setTimeout(wake, 300));
            assert.equal(await note(b), '', `?share=${word}`);
            assert.deepEqual(await b.evaluate(rowsnow), [], `?share=${word}`);
        }
        // A script in the folder that asks for a file the site has not,
        // with no network, sees the request fail, as the browser fails it.
        await b.visit(`${server.url}sharer.html`);
        await server.stop();
        assert.equal(await b.evaluate('fetch("nothing.png").then(() => "answered", () => "failed")'), 'failed');
        // Every file that the page and its manifest name is kept, as a home
        // screen shows them offline too.
        assert.deepEqual(await b.evaluate(`(async () => {
            const page = new DOMParser().parseFromString(await (await fetch(${JSON.stringify(server.url)})).text(), 'text/html');
            const manifest = new URL(page.querySelector('link[rel="manifest"]').getAttribute('href'), ${JSON.stringify(server.url)}).href;
            const named = [...page.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"], link[rel="manifest"]')]
                .map((link) => new URL(link.getAttribute('href'), ${JSON.stringify(server.url)}).href);
            for (const { src } of (await (await fetch(manifest)).json()).icons)
                named.push(new URL(src, manifest).href);
            const missing = [];
            for (const url of named)
                await fetch(url).then((response) => response.ok || missing.push(url), () => missing.push(url));
            return missing;
        })()`), []);
        await b.visit(server.url);
        const ms = await loaded(b);
        assert.equal(await shown(b), `Kalvex ${version}`);
        await readsfixtures(b);
        // An address of the site's folder opened gets the worker's sentence.
        for (const address of ['constructor', 'nothing/here.html']) {
            await b.visit(`${server.url}${address}`);
            assert.equal(await b.evaluate('document.body.textContent.trim()'), notes.elsewhere, address);
            assert.equal(await b.evaluate('document.querySelector("a").href'), server.url, address);
        }
        console.log(`  (first visit: ${first} bytes; with no server, the page loaded in ${ms} ms)`);
    }],
    ['the next release, put in its place, is the page from the visit after the one that finds it, though the host lets the HTTP cache keep every file but sw.js', async (b, prefix) => {
        const server = await serve({ [prefix]: site }, { cached: true });
        await kept(b, server);
        await server.stop();
        server.folders[prefix] = nextsite;
        server.sent = 0;
        await server.start(server.port);
        await b.visit(server.url);
        assert.equal(await shown(b), `Kalvex ${version}`);
        await until(b, sitenote(notes.updated));
        // Clear takes the rows away, not what the page says of the site.
        await readsfixtures(b);
        await b.click('#clear');
        assert.equal(await note(b), notes.updated);
        // The new worker controls the page as it starts, before it has
        // deleted the old cache.
        await until(b, 'caches.keys().then((names) => names.length === 1)');
        const names = await cachenames(b);
        assert.equal(names.length, 1, `caches: ${names}`);
        assert.match(names[0], new RegExp(`^kalvex-${nextversion.replaceAll('.', '\\.')}-`));
        const sent = server.sent;
        await b.visit(server.url);
        assert.equal(await shown(b), `Kalvex ${nextversion}`);
        assert.equal(await note(b), '');
        await readsfixtures(b);
        await server.stop();
        await b.visit(server.url);
        assert.equal(await shown(b), `Kalvex ${nextversion}`);
        console.log(`  (the update: ${sent} bytes)`);
    }],
    ['a page open since the first visit, when the next release takes over: it says a new Kalvex is ready, and nothing else', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await b.visit(server.url);
        await until(b, 'navigator.serviceWorker.ready.then(() => navigator.serviceWorker.controller !== null)');
        // Every sentence the note shows from now on.
        await b.evaluate(`(() => {
            const note = document.getElementById("sitenote");
            window.said = [];
            new MutationObserver(() => note.hidden || window.said.push(note.textContent))
                .observe(note, { childList: true, characterData: true, subtree: true, attributes: true });
            return true;
        })()`);
        await server.stop();
        server.folders[prefix] = nextsite;
        await server.start(server.port);
        await b.evaluate('navigator.serviceWorker.getRegistration().then((r) => r.update()).then(() => true)');
        await until(b, sitenote(notes.updated));
        // The first release's worker is gone once its cache is.
        await until(b, `caches.keys().then((names) => !names.some((name) => name.startsWith("kalvex-${version}-")))`);
        await new Promise((wake) => setTimeout(wake, 300));
        assert.deepEqual(await b.evaluate('[...new Set(window.said)]'), [notes.updated]);
        await server.stop();
    }],
    ['the next release caught half copied (its sw.js with the old index.html): the release kept stays, online and offline, and says nothing', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await kept(b, server);
        const before = await cachenames(b);
        // An update tried holds its release's cache while it installs, and
        // a visit may start one: what is kept is what stays after it.
        const stays = `caches.keys().then((names) => JSON.stringify(names) === ${JSON.stringify(JSON.stringify(before))})`;
        await server.stop();
        const half = await serve({ [prefix]: site }, { from: { 'sw.js': join(nextsite, 'sw.js') } });
        await half.stop();
        await half.start(server.port);
        // The update found, tried and given up, at two visits.
        for (let visit = 0; visit < 2; ++visit) {
            await b.visit(server.url);
            await b.evaluate('navigator.serviceWorker.getRegistration().then((r) => r.update()).then(() => true)');
            await until(b, 'navigator.serviceWorker.getRegistration().then((r) => r.installing === null && r.waiting === null)');
        }
        assert.equal(await shown(b), `Kalvex ${version}`);
        assert.equal(await note(b), '');
        await until(b, stays);
        // A page opened while the update still fetches its files sees it
        // fail, and says nothing either.
        let fetches;
        half.held = new Promise((go) => {
            fetches = go;
        });
        const installing = 'navigator.serviceWorker.getRegistration().then((r) => r.installing !== null)';
        await b.evaluate('navigator.serviceWorker.getRegistration().then((r) => (r.update().catch(() => {}), true))');
        await until(b, installing);
        await b.visit(server.url);
        assert.equal(await b.evaluate(installing), true, 'the update still fetches');
        fetches();
        await until(b, 'navigator.serviceWorker.getRegistration().then((r) => r.installing === null && r.waiting === null)');
        await new Promise((wake) => setTimeout(wake, 500));
        assert.equal(await shown(b), `Kalvex ${version}`);
        assert.equal(await note(b), '');
        await until(b, stays);
        await half.stop();
        await b.visit(server.url);
        assert.equal(await shown(b), `Kalvex ${version}`);
        await readsfixtures(b);
    }],
    ['shared files become rows, said to be shared, and every later share shows them again until Clear; a second share while the first is read loses none; a share of nothing says so; two files of one name are two rows; the next release keeps the shares not yet cleared', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await kept(b, server);
        // WebKit's formData() drops a part whose file name is not ASCII;
        // no WebKit browser takes shares, so it shares ASCII names only.
        const two = b.name === 'WebKit' ? ['game.m1', 'ten.m1'] : ['game.m1', 'Spiel-Übersicht ☃.m1'];
        await share(b, server, two);
        await waitrows(b, 2);
        assert.deepEqual(await b.evaluate(rowsnow), two.map((name) => rows[name]));
        await until(b, sitenote(notes.shared));
        await share(b, server, ['game.h1']);
        await waitrows(b, 3);
        assert.deepEqual(await b.evaluate(rowsnow), [...two, 'game.h1'].map((name) => rows[name]));
        // Opened on its own, the page forgets the shares before.
        await b.visit(server.url);
        await until(b, 'caches.keys().then((names) => !names.some((name) => name.startsWith("kalvex-shared")))');
        await share(b, server, ['long.h1']);
        await until(b, 'document.querySelectorAll("#rows tr").length === 1');
        await share(b, server, ['game.h1']);
        await waitrows(b, 2, 120);
        assert.deepEqual(await b.evaluate(rowsnow), [rows['long.h1'], rows['game.h1']]);
        await share(b, server, []);
        await until(b, sitenote(`${notes.shared} ${added.none}`));
        await waitrows(b, 2, 120);
        assert.deepEqual(await b.evaluate(rowsnow), [rows['long.h1'], rows['game.h1']]);
        await b.click('#clear');
        assert.equal(await note(b), '');
        await until(b, 'caches.keys().then((names) => !names.some((name) => name.startsWith("kalvex-shared")))');
        await share(b, server, []);
        await until(b, sitenote(notes.none));
        assert.equal(await b.evaluate('document.getElementById("results").hidden'), true);
        const samename = ['game.m1', 'other/game.m1'];
        await share(b, server, samename);
        await waitrows(b, 2);
        assert.deepEqual(await b.evaluate(rowsnow), samename.map((name) => rows[name]));
        await server.stop();
        server.folders[prefix] = nextsite;
        await server.start(server.port);
        await b.visit(`${server.url}?share`);
        await until(b, `caches.keys().then((names) => names.some((name) => name.startsWith("kalvex-${nextversion}-")) && names.filter((name) => name.startsWith("kalvex-${version}-")).length === 0)`);
        await b.visit(`${server.url}?share`);
        assert.equal(await shown(b), `Kalvex ${nextversion}`);
        await waitrows(b, 2);
        assert.deepEqual(await b.evaluate(rowsnow), samename.map((name) => rows[name]));
        await server.stop();
    }],
    ['pages of another site that post files to the share, as README.md\'s table says: refused where the browser tells the worker where the post came from, else rows said to be shared', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await kept(b, server);
        const other = createServer((request, response) => {
            const url = new URL(request.url, 'http://here');
            const options = Object.fromEntries(url.searchParams);
            if (!Object.hasOwn(planters, url.pathname.slice(1))) {
                response.writeHead(404).end();
                return;
            }
            response.writeHead(200, { 'content-type': types.html, ...options.sandbox && { 'content-security-policy': sandbox } })
                .end(planters[url.pathname.slice(1)](`${server.url}share`, options));
        });
        await new Promise((done) => other.listen(0, '127.0.0.1', done));
        const at = (page, options) => `http://localhost:${other.address().port}/${page}?${new URLSearchParams(options)}`;
        // refused: the page says another site tried; shared: rows said to be
        // shared, since nothing tells the post from a share sheet's; host:
        // the post never reaches the worker; either: refused or the host's,
        // as the engine chooses from one run to the next.
        const [R, S, H, E] = ['refused', 'shared', 'host', 'either'];
        const posts = [
            ['a form, as a page posts it', 'form.html', {}, { Blink: R, Gecko: R, WebKit: R }],
            ['a page whose referrer policy is no-referrer', 'form.html', { policy: 'no-referrer' }, { Blink: R, Gecko: R, WebKit: S }],
            ['a page whose referrer policy is same-origin', 'form.html', { policy: 'same-origin' }, { Blink: R, Gecko: R, WebKit: S }],
            ['a form marked rel="noreferrer"', 'form.html', { rel: 'noreferrer' }, { Blink: R, Gecko: S, WebKit: S }],
            // WebKit may post the next popup's form with no referrer once
            // a page of the same site has withheld it.
            ['a form posted into a window the page opened', 'popup.html', {}, { Blink: R, Gecko: R, WebKit: R }],
            ['a form posted into a window the page opened, under no-referrer', 'popup.html', { policy: 'no-referrer' }, { Blink: R, Gecko: R, WebKit: S }],
            ['a blob: page the page made', 'blob.html', {}, { Blink: R, Gecko: S, WebKit: S }],
            ['a blob: page the page made, under no-referrer', 'blob.html', { policy: 'no-referrer' }, { Blink: R, Gecko: R, WebKit: S }],
            ['a page sandboxed to an opaque origin', 'form.html', { sandbox: 1 }, { Blink: S, Gecko: R, WebKit: H }],
            ['a page sandboxed to an opaque origin, into a window it opened out of its sandbox', 'popup.html', { sandbox: 1 }, { Blink: S, Gecko: R, WebKit: E }],
            ['a frame of another site\'s page, posting in its frame', 'frame.html', {}, { Blink: H, Gecko: H, WebKit: H }],
        ];
        const landed = `location.href.startsWith(${JSON.stringify(server.url)}) && document.getElementById("rows") !== null && document.readyState === "complete"`;
        try {
            for (const [index, [what, page, options, outcomes]] of posts.entries()) {
                const outcome = outcomes[b.name];
                const posts = server.posts;
                const fail = (error) => assert.fail(`${what}: ${error.message}`);
                // A new window of a name of its own, as a page opens one.
                await b.visit(at(page, { ...options, name: `planted-${server.port}-${index}` }));
                await until(b, 'document.readyState === "complete"');
                if (page === 'popup.html')
                    await b.click('#go');
                else if (page !== 'frame.html')
                    await b.evaluate(`(setTimeout(() => ${page === 'form.html' ? 'document.forms[0].submit()' : 'location.assign(blob)'}), true)`);
                if (outcome === H) {
                    for (const end = Date.now() + 30_000; server.posts === posts && Date.now() < end;)
                        await new Promise((wake) => setTimeout(wake, 100));
                } else if (page === 'popup.html') {
                    // The window is the site's once the page can no longer read it.
                    await until(b, '(() => { try { return popup.location.href === null; } catch { return true; } })()').catch(fail);
                } else
                    await until(b, landed).catch(fail);
                if (outcome === H || page === 'popup.html') {
                    // The worker keeps a share before it answers, but a window
                    // may pass out of the page's reach before that.
                    const kept = `caches.open(${JSON.stringify(`kalvex-shared ${prefix}`)}).then((cache) => cache.keys()).then((keys) => keys.length > 0)`;
                    for (const end = Date.now() + (outcome === S ? 30_000 : 2_000); ;) {
                        await b.visit(`${server.url}sharer.html`);
                        if (Date.now() > end || await b.evaluate(kept))
                            break;
                        await new Promise((wake) => setTimeout(wake, 200));
                    }
                    await b.visit(`${server.url}?share`);
                    await until(b, landed);
                }
                if (outcome === S) {
                    await waitrows(b, 1).catch(fail);
                    assert.deepEqual(await b.evaluate(rowsnow), [rows['planted.m1']], what);
                    assert.equal(await note(b), notes.shared, what);
                    await b.click('#clear');
                } else {
                    if (outcome === R && page !== 'popup.html')
                        await until(b, sitenote(notes.refused)).catch(fail);
                    await new Promise((wake) => setTimeout(wake, 300));
                    assert.deepEqual(await b.evaluate(rowsnow), [], what);
                }
                if (outcome !== E)
                    assert.equal(server.posts > posts, outcome === H, `${what}: the host was sent the post`);
            }
        } finally {
            other.close();
            await server.stop();
        }
    }],
    ['rows from a share come with their sentence whatever outcome the address names, which only adds to it; with no row waiting, the outcome alone', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await kept(b, server);
        await share(b, server, ['game.m1']);
        await waitrows(b, 1);
        // Anyone can link to these; a name that is no outcome, of an
        // object's own too, adds nothing.
        for (const outcome of ['', 'shared', 'toString', '__proto__', 'constructor']) {
            await b.visit(`${server.url}?share=${outcome}`);
            await waitrows(b, 1);
            assert.deepEqual(await b.evaluate(rowsnow), [rows['game.m1']], outcome);
            await until(b, sitenote(notes.shared)).catch((error) => assert.fail(`?share=${outcome}: ${error.message}`));
        }
        for (const [outcome, after] of Object.entries(added)) {
            await b.visit(`${server.url}?share=${outcome}`);
            await waitrows(b, 1);
            assert.deepEqual(await b.evaluate(rowsnow), [rows['game.m1']], outcome);
            await until(b, sitenote(`${notes.shared} ${after}`)).catch((error) => assert.fail(`?share=${outcome}: ${error.message}`));
        }
        await b.click('#clear');
        assert.equal(await note(b), '');
        await until(b, 'caches.keys().then((names) => !names.some((name) => name.startsWith("kalvex-shared")))');
        for (const outcome of Object.keys(added)) {
            await b.visit(`${server.url}?share=${outcome}`);
            await until(b, sitenote(notes[outcome])).catch((error) => assert.fail(`?share=${outcome}: ${error.message}`));
            assert.deepEqual(await b.evaluate(rowsnow), [], outcome);
        }
        await server.stop();
    }],
    ['a share the browser cannot hand over whole: no row where it hands over none, and the page says what it knows, alone or after the rows that wait', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await kept(b, server);
        // What each engine's worker gets, as an outcome and the rows it
        // takes: Gecko fails the whole share for one name with a NUL,
        // Blink drops the NUL, and WebKit's formData() drops the part, as
        // it drops a part cut short, which the others refuse.
        const posts = {
            'a body cut short': [`fetch("share", { method: "POST", headers: { "content-type": "multipart/form-data; boundary=cut" },
                body: "--cut\\r\\nContent-Disposition: form-data; name=\\"files\\"; filename=\\"game.m1\\"\\r\\n\\r\\n\\u0010" })
                .then((response) => (setTimeout(() => { location.href = response.url; }), true))`,
            { Blink: ['failed', []], Gecko: ['failed', []], WebKit: ['none', []] }],
            'a file with a NUL in its name': [`(() => {
                const list = new DataTransfer();
                list.items.add(new File([new Uint8Array(${JSON.stringify(files['game.m1'])})], "a\\u0000b.m1"));
                document.getElementById("files").files = list.files;
                setTimeout(() => document.forms[0].submit());
                return true;
            })()`, { Blink: ['shared', [['ab.m1', ...rows['game.m1'].slice(1)]]], Gecko: ['failed', []], WebKit: ['none', []] }],
        };
        for (const [what, [post, engines]] of Object.entries(posts)) {
            const [outcome, taken] = engines[b.name];
            for (const waiting of [[], [rows['game.m1']]]) {
                await b.visit(server.url);
                await until(b, 'caches.keys().then((names) => !names.some((name) => name.startsWith("kalvex-shared")))');
                if (waiting.length > 0) {
                    await share(b, server, ['game.m1']);
                    await waitrows(b, 1);
                }
                await b.visit(`${server.url}sharer.html`);
                await b.evaluate(post);
                await until(b, 'location.search.startsWith("?share") && document.getElementById("rows") !== null && document.readyState === "complete"');
                const all = [...waiting, ...taken];
                await waitrows(b, all.length);
                await new Promise((wake) => setTimeout(wake, 300));
                assert.deepEqual(await b.evaluate(rowsnow), all, `${what}, ${waiting.length} waiting`);
                const said = all.length === 0 ? notes[outcome] : outcome === 'shared' ? notes.shared : `${notes.shared} ${added[outcome]}`;
                await until(b, sitenote(said)).catch((error) => assert.fail(`${what}, ${waiting.length} waiting: ${error.message}`));
            }
        }
        await server.stop();
    }],
    // Only Blink lets a test set an origin's room (its quota).
    ['a device with no room: a first visit reads and says the device has no room for the site; a share says it had no room to keep the files, alone or after the rows that wait', async (b, prefix) => {
        const { page: tab } = b.playwright();
        const tools = await tab.context().newCDPSession(tab);
        const room = (server, quotaSize) => tools.send('Storage.overrideQuotaForOrigin', { origin: new URL(server.url).origin, quotaSize });
        const full = await serve({ [prefix]: site });
        try {
            await room(full, 50_000);
            await b.visit(full.url);
            await until(b, sitenote(notes.noroom));
            assert.equal(await b.evaluate('navigator.serviceWorker.controller'), null);
            await readsfixtures(b);
        } finally {
            await full.stop();
        }
        const server = await serve({ [prefix]: site });
        try {
            await kept(b, server);
            const used = () => b.evaluate('navigator.storage.estimate().then((estimate) => estimate.usage)');
            for (const waiting of [[rows['game.m1']], []]) {
                if (waiting.length > 0) {
                    await share(b, server, ['game.m1']);
                    await waitrows(b, 1);
                }
                await room(server, await used());
                await share(b, server, ['game.h1']);
                await until(b, 'location.search === "?share=full"');
                await waitrows(b, waiting.length);
                await new Promise((wake) => setTimeout(wake, 300));
                assert.deepEqual(await b.evaluate(rowsnow), waiting);
                await until(b, sitenote(waiting.length > 0 ? `${notes.shared} ${added.full}` : notes.full));
                // Opened on its own, the page empties the shares.
                await room(server, 1_000_000_000);
                await b.visit(server.url);
                await until(b, 'caches.keys().then((names) => !names.some((name) => name.startsWith("kalvex-shared")))');
            }
        } finally {
            await room(server, 1_000_000_000).catch(() => {});
            await server.stop();
        }
    }, blinkonly('only Blink lets a test set the origin\'s quota')],
    ['the title bar an installed app gets is the page\'s own background, in the light scheme and, in Blink, the dark', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        const bar = `(() => {
            const metas = [...document.querySelectorAll('meta[name="theme-color"]')].filter((meta) => !meta.media || matchMedia(meta.media).matches);
            if (metas.length !== 1)
                return \`\${metas.length} theme colours\`;
            const probe = document.createElement("i");
            probe.style.color = metas[0].content;
            document.body.append(probe);
            const colour = getComputedStyle(probe).color;
            probe.remove();
            return [colour, getComputedStyle(document.body).backgroundColor];
        })()`;
        const schemes = { light: 'rgb(251, 251, 248)', dark: 'rgb(22, 23, 26)' };
        try {
            for (const [scheme, colour] of Object.entries(schemes)) {
                if (scheme === 'dark' && b.name !== 'Blink')
                    continue;
                await b.playwright?.().page.emulateMedia({ colorScheme: scheme });
                await b.visit(server.url);
                assert.deepEqual(await b.evaluate(bar), [colour, colour], scheme);
            }
        } finally {
            await b.playwright?.().page.emulateMedia({ colorScheme: 'light' });
            await server.stop();
        }
    }],
    ['what a home screen and an installed app take from the site before its page draws: the name Kalvex, the icons it links, and the light page\'s background as the manifest\'s colours', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        try {
            await b.visit(server.url);
            const head = await b.evaluate(`({
                title: document.querySelector('meta[name="apple-mobile-web-app-title"]')?.content,
                touch: document.querySelector('link[rel="apple-touch-icon"]')?.href,
                icon: document.querySelector('link[rel="icon"]')?.href,
                manifest: document.querySelector('link[rel="manifest"]')?.href,
            })`);
            assert.equal(head.title, 'Kalvex');
            const got = async (url) => {
                assert.ok(url?.startsWith(server.url), `${url} is the site's`);
                const response = await fetch(url);
                assert.equal(response.status, 200, url);
                return Buffer.from(await response.arrayBuffer());
            };
            // Safari's touch icon is 180 px square.
            const touch = await got(head.touch);
            assert.deepEqual([touch.readUInt32BE(16), touch.readUInt32BE(20)], [180, 180]);
            assert.match((await got(head.icon)).toString(), /^<svg /);
            const manifest = JSON.parse(await got(head.manifest));
            assert.deepEqual([manifest.theme_color, manifest.background_color], ['#fbfbf8', '#fbfbf8']);
        } finally {
            await server.stop();
        }
    }],
    ['a first visit whose sw.js is cut short but parses, or is empty: the page reads, and says that the site cannot be kept, at the next visit too where the worker answers nothing', async (b, prefix) => {
        const whole = readFileSync(join(site, 'sw.js'), 'utf8');
        const cuts = { 'empty': '', 'cut in its first comment': whole.slice(0, 20) };
        // Before each of its top-level statements that starts a listener.
        for (const at of whole.matchAll(/^self\.addEventListener\('(\w+)'/gm))
            cuts[`cut before its ${at[1]} listener`] = whole.slice(0, at.index);
        const cutdir = mkdtempSync(join(dir, 'cut-'));
        for (const [what, text] of Object.entries(cuts)) {
            const file = join(cutdir, `${Object.keys(cuts).indexOf(what)}.js`);
            writeFileSync(file, text);
            const server = await serve({ [prefix]: site }, { from: { 'sw.js': file } });
            try {
                // One that still has its fetch listener keeps what it
                // serves from the second visit on.
                const visits = text.includes("self.addEventListener('fetch'") ? ['first'] : ['first', 'second'];
                for (const visit of visits) {
                    await b.visit(server.url);
                    await until(b, sitenote(notes.cut)).catch((error) => assert.fail(`${what}, ${visit} visit: ${error.message}`));
                }
                await readsfixtures(b);
            } finally {
                await server.stop();
            }
        }
    }],
    ['a first visit to a site whose files do not match its sw.js: the page reads, and says it cannot be kept', async (b, prefix) => {
        const broken = {
            'an icon answers 404': { gone: ['icon-192.png'] },
            'a new index.html with the old sw.js': { from: { 'index.html': join(nextsite, 'index.html') } },
            'a new sw.js with the old index.html': { from: { 'sw.js': join(nextsite, 'sw.js') } },
        };
        for (const [what, options] of Object.entries(broken)) {
            const server = await serve({ [prefix]: site }, options);
            try {
                await b.visit(server.url);
                await until(b, sitenote(notes.notkept)).catch((error) => assert.fail(`${what}: ${error.message}`));
                assert.equal(await b.evaluate('navigator.serviceWorker.controller'), null, what);
                assert.deepEqual(releasesof(await cachenames(b)), [], what);
                await readsfixtures(b);
            } finally {
                await server.stop();
            }
        }
    }],
    ['the page on its own, served by a host beside a sw.js, starts no worker and says nothing of one', async (b, prefix) => {
        const server = await serve({ [prefix]: site }, { from: { 'index.html': resolve(page) } });
        await b.visit(server.url);
        await readsfixtures(b);
        assert.equal(await note(b), '');
        assert.equal(await b.evaluate('navigator.serviceWorker.getRegistrations().then((found) => found.length)'), 0);
        await server.stop();
    }],
    ['two sites in two folders of one origin: each kept offline after the other\'s visits, in either order, and a share with one is never the other\'s', async (b, prefix) => {
        const [a, b2] = twofolders(prefix);
        const sites = { [a]: [site, version], [b2]: [nextsite, nextversion] };
        for (const [first, second] of [[a, b2], [b2, a]]) {
            const server = await serve({ [first]: sites[first][0], [second]: sites[second][0] });
            try {
                await kept(b, { url: server.at(first) });
                await share(b, { url: server.at(first) }, ['game.m1']);
                await waitrows(b, 1);
                await kept(b, { url: server.at(second) });
                await share(b, { url: server.at(second) }, ['game.h1']);
                await waitrows(b, 1);
                assert.deepEqual(await b.evaluate(rowsnow), [rows['game.h1']], `${second}'s share`);
                await b.click('#clear');
                await b.visit(`${server.at(second)}?share`);
                await until(b, 'document.getElementById("rows") !== null && document.readyState === "complete"');
                await new Promise((wake) => setTimeout(wake, 300));
                assert.deepEqual(await b.evaluate(rowsnow), [], `${second} shows ${first}'s share`);
                assert.equal(releasesof(await cachenames(b)).length, 2, `caches: ${await cachenames(b)}`);
                await server.stop();
                await b.visit(server.at(second));
                assert.equal(await shown(b), `Kalvex ${sites[second][1]}`, `${second} offline`);
                await b.visit(`${server.at(first)}?share`);
                assert.equal(await shown(b), `Kalvex ${sites[first][1]}`, `${first} offline`);
                await waitrows(b, 1);
                assert.deepEqual(await b.evaluate(rowsnow), [rows['game.m1']], `${first}'s share`);
            } finally {
                await server.stop().catch(() => {});
            }
        }
    }],
    ...Object.entries(orders).flatMap(([what, steps]) => [['the outer or first', 0], ['the inner or second', 1]].map(([which, first]) => [
        `two sites in two folders of one origin, X ${which} of them: ${what}; each kept offline, each with its own shares`,
        (b, prefix) => {
            const [x, y] = first === 0 ? twofolders(prefix) : twofolders(prefix).reverse();
            return twosites(b, steps(x, y));
        },
    ])),
    ['a cache the browser emptied: the page reads online and is kept again, and offline says what to do', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await kept(b, server);
        const empty = 'caches.keys().then((names) => Promise.all(names.map((name) => caches.delete(name)))).then(() => true)';
        await b.evaluate(empty);
        await b.visit(server.url);
        assert.equal(await shown(b), `Kalvex ${version}`);
        await readsfixtures(b);
        await server.stop();
        await b.visit(server.url);
        assert.equal(await shown(b), `Kalvex ${version}`);
        await b.evaluate(empty);
        await b.visit(server.url);
        assert.equal(await b.evaluate('document.body.textContent.trim()'), notes.offline);
        // A file of the site that a script asks for, not a page opened, fails
        // as the browser fails it: no page of words in an icon's place.
        assert.equal(await b.evaluate('fetch("icon-192.png").then(() => "answered", () => "failed")'), 'failed');
    }],
    ['a host that sends sw.js as text/plain: the page reads, and says it cannot be kept', async (b, prefix) => {
        const server = await serve({ [prefix]: site }, { types: { 'sw.js': 'text/plain' } });
        await b.visit(server.url);
        await until(b, sitenote(notes.noworker));
        assert.equal(await b.evaluate('navigator.serviceWorker.controller'), null);
        await readsfixtures(b);
        await server.stop();
    }],
    ['a host that sends the manifest as text/plain: the page reads, and is kept', async (b, prefix) => {
        const server = await serve({ [prefix]: site }, { types: { 'manifest.webmanifest': 'text/plain' } });
        await kept(b, server);
        await readsfixtures(b);
        assert.equal(await note(b), '');
        await server.stop();
    }],
    ['the site as README.TXT\'s own command serves it (python3 -m http.server: its own content types, no policy header) reads as the command does, is kept by its worker, and opens and reads with the server stopped', async (b, prefix) => {
        const server = await python(prefix);
        try {
            await b.visit(server.url);
            await readsfixtures(b);
            // A worker that cannot keep the site never controls the page,
            // and the page says so.
            await until(b, 'navigator.serviceWorker.controller !== null || !document.getElementById("sitenote").hidden');
            assert.equal(await note(b), '');
            await server.stop();
            await b.visit(server.url);
            assert.equal(await shown(b), `Kalvex ${version}`);
            await readsfixtures(b);
            assert.equal(await note(b), '');
        } finally {
            await server.stop();
        }
    }],
    ['over plain http, at this machine\'s own address: the page reads, registers no worker, and says it cannot be kept', async (b, prefix) => {
        const server = await python(prefix, lan);
        try {
            await b.visit(server.url);
            await until(b, sitenote(notes.insecure));
            await b.choose('#files', [path('game.m1')]);
            await waitrows(b, 1);
            assert.deepEqual(await b.evaluate(rowsnow), [rows['game.m1']]);
            assert.equal(await b.evaluate('navigator.serviceWorker === undefined ? 0 : navigator.serviceWorker.getRegistrations().then((found) => found.length)'), 0);
        } finally {
            await server.stop();
        }
    }, lan === undefined ? { engine: null, why: 'this machine has no IPv4 address but its loopback\'s' } : undefined],
    ['the site, served with no policy header, makes no request beyond its own origin, its worker\'s too, while first visited, kept, and reading chosen and shared files', async (b, prefix) => {
        const context = await b.playwright().browser.newContext({ viewport: { width: 1000, height: 800 } });
        const server = await python(prefix);
        try {
            const requests = [];
            let fromworker = 0;
            context.on('request', (request) => {
                requests.push(request.url());
                fromworker += request.serviceWorker() === null ? 0 : 1;
            });
            const tab = await context.newPage();
            const t = { name: b.name, visit: (url) => tab.goto(url), evaluate: (source) => tab.evaluate(source),
                choose: (css, paths) => tab.setInputFiles(css, paths), click: (css) => tab.click(css) };
            await kept(t, server);
            await readsfixtures(t);
            await share(t, server, ['game.m1']);
            await waitrows(t, 1);
            assert.deepEqual(await t.evaluate(rowsnow), [rows['game.m1']]);
            assert.ok(fromworker > 0, 'no request seen from the service worker');
            const origin = new URL(server.url).origin;
            assert.deepEqual(requests.filter((url) => !url.startsWith('blob:') && new URL(url).origin !== origin), [], 'requests beyond the site');
        } finally {
            await context.close();
            await server.stop();
        }
    }, blinkonly('only Playwright sees every request of a browser\'s context, its service worker\'s too')],
];

// Blink in a profile of its own, not the private one the other cases use,
// since Chromium installs no site there.
async function installed(prefix) {
    const { chromium } = await import('playwright-core');
    const profile = mkdtempSync(join(tmpdir(), 'kalvex-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: process.env.KALVEX_CHROMIUM || onpath('chromium'),
        args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    const server = await serve({ [prefix]: site });
    try {
        const page = context.pages()[0] ?? await context.newPage();
        await page.goto(server.url);
        await page.evaluate('navigator.serviceWorker.ready');
        const tools = await context.newCDPSession(page);
        assert.deepEqual((await tools.send('Page.getInstallabilityErrors')).installabilityErrors, []);
        // Named by its own address, so that two sites on one host are two apps.
        assert.equal((await tools.send('Page.getAppId')).appId, server.url);
        const manifest = await tools.send('Page.getAppManifest');
        assert.deepEqual(manifest.errors, []);
        assert.equal(manifest.url, `${server.url}manifest.webmanifest`);
        // The installed app's title bar in each scheme.
        for (const [scheme, colour] of [['light', '#fbfbf8'], ['dark', '#16171a']]) {
            await page.emulateMedia({ colorScheme: scheme });
            assert.equal(await page.evaluate(() => [...document.querySelectorAll('meta[name="theme-color"]')]
                .find((meta) => matchMedia(meta.media).matches)?.content), colour, `the theme's colour in the ${scheme} scheme`);
        }
        await page.emulateMedia({ colorScheme: null });
        const browser = await context.browser()?.newBrowserCDPSession() ?? await context.newCDPSession(page);
        const manifestId = server.url;
        await browser.send('PWA.install', { manifestId, installUrlOrBundleUrl: server.url });
        const opened = context.waitForEvent('page', { predicate: (p) => p !== page });
        await browser.send('PWA.launchFilesInApp', { manifestId, files: [path('game.h1'), path('game.m1')] });
        const app = await opened;
        // A function, since the page's policy lets no string be evaluated.
        await app.waitForFunction(() => document.querySelectorAll('#rows td.ok, #rows td.bad').length >= 2, null, { timeout: 60_000 });
        assert.deepEqual(await app.evaluate(rowsnow), [rows['game.h1'], rows['game.m1']]);
    } finally {
        await server.stop();
        await context.close();
        rmSync(profile, { recursive: true, force: true });
    }
}

const places = { 'the root': '/', '/kalvex/': '/kalvex/' };
const { bounded, ineach, end } = tally();
await bounded('the site\'s README.TXT names its release wherever it names one, and holds no blank to fill', async () => {
    assert.deepEqual(readme.match(/%[A-Z]+%/g), null);
    for (const named of [`Kalvex ${version}: the site\r\n`, `--directory kalvex-${version}-site 8000`, `the same page as kalvex-${version}.html,`])
        assert.ok(readme.includes(named), named);
});
await ineach(chosen, async (b, name) => {
    for (const [where, prefix] of Object.entries(places)) {
        await b.open('about:blank');
        for (const [what, run, only] of cases) {
            if (only !== undefined && only.engine !== b.name) {
                console.log(`skipped in ${b.name}, at ${where}: ${what}: ${only.why}`);
                continue;
            }
            if (casefilter === null || casefilter.test(what))
                await bounded(`${b.name}, at ${where}: ${what}`, () => run(b, prefix));
        }
        if (name === 'blink' && casefilter === null)
            await bounded(`Blink, at ${where}: installable, and a file opened with the installed app is a row`, () => installed(prefix));
    }
});
rmSync(dir, { recursive: true, force: true });
end('site test');
