// Makes the site from the built page: one folder that a host copies to any
// static web server. Its index.html is the page with what a browser needs
// to keep and install it (the manifest, the icons, the theme's colours)
// and a policy that lets it start the service worker; sw.js gets the list
// of the site's files with their digests, which name its cache.
// usage: node site.mjs PAGE.html FOLDER VERSION
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [pagefile, folder, version] = process.argv.slice(2);
if (!/^\d+\.\d+\.\d+$/.test(version ?? ''))
    throw new Error('usage: node site.mjs PAGE.html FOLDER VERSION (as 1.2.0)');
// As a file path: a URL's pathname spells a blank as %20.
const here = fileURLToPath(new URL('site/', import.meta.url));
const icons = ['icon.svg', 'icon-192.png', 'icon-512.png', 'maskable-512.png', 'apple-touch-icon.png'];

// Each change must find its place exactly once, or the page has moved on
// and this must too.
function once(text, from, to) {
    const parts = text.split(from);
    if (parts.length !== 2)
        throw new Error(`site.mjs: the page holds ${JSON.stringify(from)} ${parts.length - 1} times, not once`);
    return parts.join(to);
}

let page = readFileSync(pagefile, 'utf8');
page = once(page, '<!-- Nothing is fetched: the script, the styles and the command are all in this file; the worker is made from it. -->',
    '<!-- The script, the styles and the command are all in this file; the service worker keeps it and the icons for use offline. -->');
page = once(page, 'worker-src blob:;', "worker-src 'self' blob:; manifest-src 'self';");
page = once(page, 'img-src data:;', "img-src 'self' data:;");
page = once(page, '<title>', `<link rel="manifest" href="manifest.webmanifest">
<link rel="icon" href="icon.svg" type="image/svg+xml">
<link rel="apple-touch-icon" href="apple-touch-icon.png">
<meta name="apple-mobile-web-app-title" content="Kalvex">
<meta name="theme-color" content="#fbfbf8" media="(prefers-color-scheme: light)">
<meta name="theme-color" content="#16171a" media="(prefers-color-scheme: dark)">
<title>`);
// The same policy as a header, for every file: the worker's own fetches
// of the site's files need connect-src 'self'.
const policy = once(/content="(default-src [^"]*)"/.exec(page)[1], 'connect-src blob:;', "connect-src 'self' blob:;");

mkdirSync(folder, { recursive: true });
writeFileSync(join(folder, 'index.html'), page);
copyFileSync(join(here, 'manifest.webmanifest'), join(folder, 'manifest.webmanifest'));
for (const icon of icons)
    copyFileSync(join(here, icon), join(folder, icon));
const files = Object.fromEntries(['index.html', 'manifest.webmanifest', ...icons].map((name) =>
    [name, `sha256-${createHash('sha256').update(readFileSync(join(folder, name))).digest('base64')}`]));
const digest = createHash('sha256').update(JSON.stringify(files)).digest('hex').slice(0, 12);
const release = { name: `kalvex-${version}-${digest}`, files };
writeFileSync(join(folder, 'sw.js'), once(readFileSync(join(here, 'sw.js'), 'utf8'), '/*RELEASE*/', JSON.stringify(release, null, 4)));
writeFileSync(join(folder, 'README.TXT'),
    readFileSync(join(here, 'README.TXT'), 'utf8').replaceAll('%VERSION%', version).replace('%POLICY%', policy));
