// What the page's browser tests and its bench share: the fixture header,
// the native command's answers, the rows as a player sees them, the page
// served from 127.0.0.1, and cases run one at a time, each within its time
// bound, counted, so that one that fails or hangs fails alone, in each
// engine asked for in turn.
import { spawnSync } from 'node:child_process';
import { closeSync, openSync, writeSync } from 'node:fs';
import { createServer } from 'node:http';
import { engines } from './engines.mjs';

export const header = (low, high, flags) => [0x10, 0x20, 0x4a, 0x33, 0x4a, 0x33, 0, 0, 0, 0, 0, 0, low, high, 0, 0, 0, flags];

// A run of years from 2400 of SIZE bytes at PATH, sparse, so that it costs
// no disk: its header, then its last year, 2400 + LAST, in its final two
// bytes.
export function sparserun(path, size, last) {
    const fd = openSync(path, 'w');
    try {
        writeSync(fd, Buffer.from([...header(0, 0, 4), 1]), 0, 19, 0);
        writeSync(fd, Buffer.from([last, 0]), 0, 2, size - 2);
    } finally {
        closeSync(fd);
    }
    return path;
}

// What the native command KALVEX prints for PATH with /h, without its
// newline: the page must say the same.
export const says = (kalvex, path) => spawnSync(kalvex, [path, '/h'], { encoding: 'utf8' }).stdout.replace(/\n$/, '');

// The first and last years the command's sentence names, or none.
export function yearsof(text) {
    const one = /^The year is (-?\d+)\.$/.exec(text);
    const many = /^This file contains the years (-?\d+) to (-?\d+)\.$/.exec(text);
    return one ? [one[1], one[1]] : many ? [many[1], many[2]] : ['', ''];
}

// The year column's text for the command's sentence.
export function yearcell(text) {
    const [first, last] = yearsof(text);
    return first === last ? first : `${first}–${last}`;
}

// The page HTML as a web server gives it, at any path, from a port of its
// own on 127.0.0.1; OTHER(request, response), where given, may answer a
// request first, and says whether it did.
export async function servepage(html, other = () => false) {
    const server = createServer((request, response) => {
        if (other(request, response))
            return;
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        response.end(html);
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// The content types a site's files are served with, by suffix.
export const types = { html: 'text/html; charset=utf-8', js: 'text/javascript', webmanifest: 'application/manifest+json',
    svg: 'image/svg+xml', png: 'image/png', TXT: 'text/plain' };

export const rowsnow = '[...document.querySelectorAll("#rows tr")].map((tr) => [...tr.cells].map((td) => td.textContent))';

// Until COUNT rows have their answer.
export async function waitrows(b, count, seconds = 60) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        const done = await b.evaluate('document.querySelectorAll("#rows td.ok, #rows td.bad").length');
        if (done >= count)
            return;
        if (Date.now() > end)
            throw new Error(`${done} of ${count} rows after ${seconds} s`);
        await new Promise((wake) => setTimeout(wake, 100));
    }
}

export function tally() {
    let ran = 0;
    let failed = 0;
    return {
        async bounded(what, run, seconds = 180) {
            ran += 1;
            let timer;
            try {
                await Promise.race([run(), new Promise((_, fail) => {
                    timer = setTimeout(() => fail(new Error(`no end within ${seconds} s`)), seconds * 1000);
                })]);
                console.log(`ok: ${what}`);
            } catch (error) {
                console.error(`FAILED: ${what}: ${error.message}`);
                failed += 1;
            } finally {
                clearTimeout(timer);
            }
        },
        // BODY(b, name) with each engine NAMES asks for, started in turn and
        // closed after; one that does not start is a failed case.
        async ineach(names, body) {
            for (const name of names) {
                let b;
                try {
                    b = await engines[name]();
                } catch (error) {
                    console.error(`FAILED: ${name} did not start: ${error.message}`);
                    failed += 1;
                    continue;
                }
                console.log(`${b.name}: ${b.version}`);
                await body(b, name);
                await b.close();
            }
        },
        // Ends the process with the status of the whole.
        end(suite) {
            console.log(`${suite}: ${ran - failed} of ${ran} cases passed`);
            process.exit(failed === 0 ? 0 : 1);
        },
    };
}
