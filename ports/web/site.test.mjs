// Tests the site in the three engines players' browsers are built on
// (Blink, Gecko and WebKit), served from 127.0.0.1 as its README.TXT says,
// at a server's root and under /kalvex/: the page reads chosen files; its
// service worker keeps it, so that with the server stopped it opens again
// and reads; the next release's site, put in its place, is the page from
// the visit after the one that found it, with the old cache gone; files
// shared through the worker (a POST as Android's share sheet makes it)
// become rows, a second share while the first is read loses none, and a
// share with no file says so; a cache the browser emptied and a host's wrong
// content types still leave a page that reads, or one sentence that says
// what to do. In Blink alone (the one engine that installs sites here):
// nothing stands in the way of installing it, and a file the system opens
// with the installed app becomes a row. Each case has a time bound, and
// each gets a server and an origin of its own.
// usage: node site.test.mjs SITE VERSION NEXTSITE NEXTVERSION [ENGINE...]
//   SITE, NEXTSITE: the site folders of a release and of the one after it
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { engines, onpath } from './engines.mjs';
import { header, rowsnow, sparserun, tally, types, waitrows } from './harness.mjs';

const [site, version, nextsite, nextversion, ...asked] = process.argv.slice(2);
const chosen = asked.length > 0 ? asked : Object.keys(engines);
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
// A run of 40 MiB, long enough to be still in its read when a second
// share comes.
sparserun(path('long.h1'), 40 * 1024 * 1024 + 3, 38);
const rows = {
    'game.m1': ['game.m1', '2437', 'Year read', 'The year is 2437.'],
    'game.h1': ['game.h1', '2400–2437', 'Year read', 'This file contains the years 2400 to 2437.'],
    'ten.m1': ['ten.m1', '', 'Not a Stars! file', 'File is not a Stars! data file.'],
    'Spiel-Übersicht ☃.m1': ['Spiel-Übersicht ☃.m1', '2410', 'Year read', 'The year is 2410.'],
    'long.h1': ['long.h1', '2400–2438', 'Year read', 'This file contains the years 2400 to 2438.'],
};
const fixtures = ['game.m1', 'game.h1', 'ten.m1', 'Spiel-Übersicht ☃.m1'];
const notes = {
    updated: 'A new Kalvex is ready: it opens the next time you open this page.',
    none: 'Nothing was shared with Kalvex. Share Stars! files with it, or choose them here.',
    noworker: 'This page reads files here, but cannot be kept for use offline: the site’s sw.js does not start (its README.TXT says how to serve it).',
    offline: 'Kalvex is no longer kept on this device and the network cannot be reached: open this page again once you are online.',
};

// What the README.TXT of the site tells a host to send.
const readme = readFileSync(join(site, 'README.TXT'), 'latin1');
const policy = /^ {4}Content-Security-Policy: (.*)\r$/m.exec(readme)[1];
for (const [suffix, type] of Object.entries(types))
    assert.ok(suffix === 'TXT' || readme.includes(` .${suffix} `) && readme.includes(type), `README.TXT names ${type} for .${suffix}`);
// A page of the test's own at the site, which posts the files chosen in it
// to the share target as a share sheet does.
const sharer = `<!DOCTYPE html><title>share</title><form method="post" action="share" enctype="multipart/form-data">
<input type="file" name="files" id="files" multiple><button id="send">Share</button></form>`;

// A site on a port of its own, under PREFIX, from FOLDER; TYPES overrides
// the content type of a file. It counts the bytes it sends, and stops and
// starts again on the same port, as a network lost and found.
async function serve(folder, prefix, override = {}) {
    const server = { folder, sent: 0 };
    const http = createServer((request, response) => {
        const url = new URL(request.url, 'http://here');
        if (request.method !== 'GET' || !url.pathname.startsWith(prefix)) {
            response.writeHead(404).end();
            return;
        }
        const name = url.pathname.slice(prefix.length) || 'index.html';
        if (name === 'sharer.html') {
            response.writeHead(200, { 'content-type': types.html }).end(sharer);
            return;
        }
        const file = join(server.folder, name);
        if (name.includes('/') || !existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        const body = readFileSync(file);
        server.sent += body.length;
        response.writeHead(200, {
            'content-type': override[name] ?? types[name.split('.').pop()],
            'content-security-policy': policy,
            'cache-control': 'no-cache',
        }).end(body);
    });
    server.start = (port = 0) => new Promise((done) => http.listen(port, '127.0.0.1', done));
    server.stop = () => new Promise((done) => {
        http.closeAllConnections();
        http.close(done);
    });
    await server.start();
    server.port = http.address().port;
    server.url = `http://127.0.0.1:${server.port}${prefix}`;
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
const shown = (b) => b.evaluate('document.querySelector("main > p.note:last-child").textContent');
// The page, kept by its worker: a first visit starts the worker, and the
// next is served by it.
async function kept(b, server) {
    await b.visit(server.url);
    await until(b, 'navigator.serviceWorker.ready.then((r) => r.active?.state === "activated")');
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

const cases = [
    ['the site reads files as the command does, is kept by its worker, and opens and reads with the server stopped', async (b, prefix) => {
        const server = await serve(site, prefix);
        await b.visit(server.url);
        await until(b, 'navigator.serviceWorker.ready.then(() => true)');
        const first = server.sent;
        await kept(b, server);
        assert.equal(await shown(b), `Kalvex ${version}`);
        assert.equal(await note(b), '');
        const names = await b.evaluate('caches.keys()');
        assert.equal(names.length, 1, `caches: ${names}`);
        assert.match(names[0], new RegExp(`^kalvex-${version.replaceAll('.', '\\.')}-`));
        await readsfixtures(b);
        await server.stop();
        await b.visit(server.url);
        const ms = await loaded(b);
        assert.equal(await shown(b), `Kalvex ${version}`);
        await readsfixtures(b);
        console.log(`  (first visit: ${first} bytes; with no server, the page loaded in ${ms} ms)`);
    }],
    ['the next release, put in its place, is the page from the visit after the one that finds it', async (b, prefix) => {
        const server = await serve(site, prefix);
        await kept(b, server);
        await server.stop();
        server.folder = nextsite;
        server.sent = 0;
        await server.start(server.port);
        await b.visit(server.url);
        assert.equal(await shown(b), `Kalvex ${version}`);
        await until(b, `document.getElementById("sitenote").textContent === ${JSON.stringify(notes.updated)}`);
        // The new worker controls the page as it starts, before it has
        // deleted the old cache.
        await until(b, 'caches.keys().then((names) => names.length === 1)');
        const names = await b.evaluate('caches.keys()');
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
    ['shared files become rows; a second share while the first is read loses none; a share of nothing says so', async (b, prefix) => {
        const server = await serve(site, prefix);
        await kept(b, server);
        // WebKit's formData() drops a part whose file name is not ASCII;
        // no WebKit browser takes shares, so it shares ASCII names only.
        const two = b.name === 'WebKit' ? ['game.m1', 'ten.m1'] : ['game.m1', 'Spiel-Übersicht ☃.m1'];
        await share(b, server, two);
        await waitrows(b, 2);
        assert.deepEqual(await b.evaluate(rowsnow), two.map((name) => rows[name]));
        assert.equal(await note(b), '');
        // Opened on its own, the page forgets the shares before.
        await b.visit(server.url);
        await until(b, 'caches.has("kalvex-shared").then((has) => !has)');
        await share(b, server, ['long.h1']);
        await until(b, 'document.querySelectorAll("#rows tr").length === 1');
        await share(b, server, ['game.h1']);
        await waitrows(b, 2, 120);
        assert.deepEqual(await b.evaluate(rowsnow), [rows['long.h1'], rows['game.h1']]);
        await share(b, server, []);
        await until(b, `document.getElementById("sitenote").textContent === ${JSON.stringify(notes.none)}`);
        await waitrows(b, 2, 120);
        assert.deepEqual(await b.evaluate(rowsnow), [rows['long.h1'], rows['game.h1']]);
        await b.click('#clear');
        await until(b, 'caches.has("kalvex-shared").then((has) => !has)');
        await share(b, server, []);
        await until(b, `document.getElementById("sitenote").textContent === ${JSON.stringify(notes.none)}`);
        assert.equal(await b.evaluate('document.getElementById("results").hidden'), true);
        await server.stop();
    }],
    ['a cache the browser emptied: the page reads online, and offline says what to do', async (b, prefix) => {
        const server = await serve(site, prefix);
        await kept(b, server);
        const empty = 'caches.keys().then((names) => Promise.all(names.map((name) => caches.delete(name)))).then(() => true)';
        await b.evaluate(empty);
        await b.visit(server.url);
        assert.equal(await shown(b), `Kalvex ${version}`);
        await readsfixtures(b);
        await b.evaluate(empty);
        await server.stop();
        await b.visit(server.url);
        assert.equal(await b.evaluate('document.body.textContent.trim()'), notes.offline);
    }],
    ['a host that sends sw.js as text/plain: the page reads, and says it cannot be kept', async (b, prefix) => {
        const server = await serve(site, prefix, { 'sw.js': 'text/plain' });
        await b.visit(server.url);
        await until(b, `document.getElementById("sitenote").textContent === ${JSON.stringify(notes.noworker)}`);
        assert.equal(await b.evaluate('navigator.serviceWorker.controller'), null);
        await readsfixtures(b);
        await server.stop();
    }],
    ['a host that sends the manifest as text/plain: the page reads, and is kept', async (b, prefix) => {
        const server = await serve(site, prefix, { 'manifest.webmanifest': 'text/plain' });
        await kept(b, server);
        await readsfixtures(b);
        assert.equal(await note(b), '');
        await server.stop();
    }],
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
    const server = await serve(site, prefix);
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
await ineach(chosen, async (b, name) => {
    for (const [where, prefix] of Object.entries(places)) {
        await b.open('about:blank');
        for (const [what, run] of cases)
            await bounded(`${b.name}, at ${where}: ${what}`, () => run(b, prefix));
        if (name === 'blink')
            await bounded(`Blink, at ${where}: installable, and a file opened with the installed app is a row`, () => installed(prefix));
    }
});
rmSync(dir, { recursive: true, force: true });
end('site test');
