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
// two, a share with no file says so, and the next release keeps them; a
// page of another site that posts files is refused where the engine tells
// the worker where the post came from; two sites in two folders of one
// origin keep to their own caches and shares; caches as older releases
// named them are taken over where they are the folder's; a first visit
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
// A page of another site that makes planted.m1 in script and posts it to
// the site's share at SHARE as a share sheet would, with the referrer
// policy POLICY.
const planter = (share, policy) => `<!DOCTYPE html><title>planter</title><meta name="referrer" content="${policy}">
<form method="post" action="${share}" enctype="multipart/form-data"><input type="file" name="files" id="files"></form>
<script>const planted = new DataTransfer();
planted.items.add(new File([new Uint8Array(${JSON.stringify(files['game.m1'].with(12, 99))})], 'planted.m1'));
document.getElementById('files').files = planted.files;</script>`;

// Sites on a port of their own: FOLDERS maps each folder of the server
// (its path, as /kalvex/) to the site folder it serves, the longest first
// where one is in another. OPTIONS may override the content type of a
// file (types), take a file from elsewhere (from: its path), answer 404 for
// some (gone), and let every file but sw.js be kept in the HTTP cache for a
// day (cached). It counts the bytes it sends, and stops and starts again on
// the same port, as a network lost and found.
async function serve(folders, { types: typed = {}, from = {}, gone = [], cached = false } = {}) {
    const server = { folders, sent: 0 };
    const http = createServer((request, response) => {
        const url = new URL(request.url, 'http://here');
        const prefix = Object.keys(server.folders).filter((p) => url.pathname.startsWith(p)).sort((a, b) => b.length - a.length)[0];
        if (request.method !== 'GET' || prefix === undefined) {
            response.writeHead(404).end();
            return;
        }
        const name = url.pathname.slice(prefix.length) || 'index.html';
        if (name === 'sharer.html') {
            response.writeHead(200, { 'content-type': types.html }).end(sharer);
            return;
        }
        const file = from[name] ?? join(server.folders[prefix], name);
        if (name.includes('/') || gone.includes(name) || !existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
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

// The site's caches: the names of this origin's releases and shares.
const cachenames = (b) => b.evaluate('caches.keys()');
const releasesof = (names) => names.filter((name) => name.startsWith('kalvex-') && !name.startsWith('kalvex-shared'));
const sitenote = (text) => `document.getElementById("sitenote").textContent === ${JSON.stringify(text)} && !document.getElementById("sitenote").hidden`;
// The two sites of one origin a host serves in two folders: beside each
// other at the root, the second inside the first under /kalvex/.
const twofolders = (prefix) => (prefix === '/' ? ['/a/', '/b/'] : [prefix, `${prefix}b/`]);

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
    writeFileSync(join(here, 'sharer.html'), sharer);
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
const insecure = 'This page reads files here, but cannot be kept for use offline: browsers keep a site only when it is served over https.';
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
    ['the next release caught half copied (its sw.js with the old index.html): the release kept stays, online and offline, and says nothing', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await kept(b, server);
        const before = await cachenames(b);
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
        assert.deepEqual(await cachenames(b), before);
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
        await until(b, sitenote(notes.none));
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
    ['a page of another site that posts files to the share: refused where the browser tells where the post came from, else rows said to be shared', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await kept(b, server);
        const other = createServer((request, response) => {
            const policy = new URL(request.url, 'http://here').searchParams.get('policy');
            response.writeHead(200, { 'content-type': types.html }).end(planter(`${server.url}share`, policy));
        });
        await new Promise((done) => other.listen(0, '127.0.0.1', done));
        // Every engine gives the worker the referrer the other site's
        // policy lets through; Blink alone also names the page that posted.
        const told = {
            'strict-origin-when-cross-origin': { Blink: true, Gecko: true, WebKit: true },
            'no-referrer': { Blink: true, Gecko: false, WebKit: false },
        };
        try {
            for (const [policy, engine] of Object.entries(told)) {
                await b.visit(`http://localhost:${other.address().port}/?policy=${policy}`);
                await until(b, 'document.getElementById("files").files.length === 1');
                await b.evaluate('(setTimeout(() => document.forms[0].submit()), true)');
                await until(b, `location.href.startsWith(${JSON.stringify(server.url)}) && document.getElementById("rows") !== null && document.readyState === "complete"`);
                if (engine[b.name]) {
                    await until(b, sitenote(notes.refused));
                    await new Promise((wake) => setTimeout(wake, 300));
                    assert.deepEqual(await b.evaluate(rowsnow), [], policy);
                } else {
                    await waitrows(b, 1);
                    assert.deepEqual(await b.evaluate(rowsnow), [rows['planted.m1']], policy);
                    assert.equal(await note(b), notes.shared, policy);
                    await b.click('#clear');
                }
            }
        } finally {
            other.close();
            await server.stop();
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
    ['caches as a release before names said their folder left them: this folder\'s are taken over, another folder\'s left', async (b, prefix) => {
        const server = await serve({ [prefix]: site });
        await b.visit(`${server.url}sharer.html`);
        const elsewhere = prefix === '/' ? '/elsewhere/' : '/';
        await b.evaluate(`(async () => {
            const here = new URL(${JSON.stringify(prefix)}, location.href);
            const there = new URL(${JSON.stringify(elsewhere)}, location.href);
            await (await caches.open('kalvex-1.1.0-000000000000')).put(new URL('index.html', here), new Response('old'));
            await (await caches.open('kalvex-1.1.0-111111111111')).put(new URL('index.html', there), new Response('old'));
            const shared = await caches.open('kalvex-shared');
            await shared.put(new URL('shared/mine', here), new Response(new Uint8Array(${JSON.stringify(files['game.m1'])}), { headers: { 'x-kalvex-name': 'game.m1' } }));
            await shared.put(new URL('shared/theirs', there), new Response('theirs', { headers: { 'x-kalvex-name': 'theirs.m1' } }));
            return true;
        })()`);
        // Opened on its own, the page would empty its shares.
        await kept(b, { url: `${server.url}?share` });
        const names = await cachenames(b);
        assert.ok(!names.includes('kalvex-1.1.0-000000000000'), `caches: ${names}`);
        assert.ok(names.includes('kalvex-1.1.0-111111111111'), `caches: ${names}`);
        assert.deepEqual(await b.evaluate('caches.open("kalvex-shared").then((c) => c.keys()).then((keys) => keys.map((k) => new URL(k.url).pathname))'),
            [`${elsewhere}shared/theirs`]);
        await waitrows(b, 1);
        assert.deepEqual(await b.evaluate(rowsnow), [rows['game.m1']]);
        await server.stop();
    }],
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
            await until(b, sitenote(insecure));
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
        for (const [what, run, only] of cases) {
            if (only !== undefined && only.engine !== b.name) {
                console.log(`skipped in ${b.name}, at ${where}: ${what}: ${only.why}`);
                continue;
            }
            await bounded(`${b.name}, at ${where}: ${what}`, () => run(b, prefix));
        }
        if (name === 'blink')
            await bounded(`Blink, at ${where}: installable, and a file opened with the installed app is a row`, () => installed(prefix));
    }
});
rmSync(dir, { recursive: true, force: true });
end('site test');
