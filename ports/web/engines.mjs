// The three engines players' browsers are built on, each driven as its own
// tools drive it, behind one small set of steps that a test takes the same
// way in all three: Blink (Debian's chromium, through playwright-core),
// Gecko (firefox-esr, through puppeteer-core over WebDriver BiDi) and WebKit
// (WebKitGTK's MiniBrowser, through WebKitWebDriver's W3C WebDriver, on the
// X display that xvfb-run gives). Each engine opens pages at 1000 by 800.
//   open(url)            a new page at url (in Blink, in a new profile)
//   visit(url)           the same page, now at url, in the same profile: a
//                        site's service worker and caches stay
//   choose(css, paths)   files chosen in a file input
//   click(css)           a click on an element
//   evaluate(source)     the value of a JavaScript expression, which may be
//                        a promise, as JSON
//   resize(width, height) the page's viewport, as near as the engine sets it
//   press(key)           a key pressed and let go where the focus is: Tab or Enter
//   close()
// Blink alone also gives playwright(): its browser and the page open now,
// for what only Playwright can do.
// Each engine's browser is found on PATH, or named by KALVEX_CHROMIUM,
// KALVEX_FIREFOX or KALVEX_MINIBROWSER.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const onpath = (name) => execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
const viewport = { width: 1000, height: 800 };

async function blink() {
    const { chromium } = await import('playwright-core');
    const browser = await chromium.launch({
        executablePath: process.env.KALVEX_CHROMIUM || onpath('chromium'),
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync'],
    });
    let page;
    return {
        name: 'Blink',
        version: browser.version(),
        async open(url) {
            await page?.context().close();
            page = await (await browser.newContext({ viewport })).newPage();
            await page.goto(url);
        },
        visit: (url) => page.goto(url),
        choose: (css, paths) => page.setInputFiles(css, paths),
        click: (css) => page.click(css),
        evaluate: (source) => page.evaluate(source),
        resize: (width, height) => page.setViewportSize({ width, height }),
        press: (key) => page.keyboard.press(key),
        playwright: () => ({ browser, page }),
        close: () => browser.close(),
    };
}

async function gecko() {
    const puppeteer = (await import('puppeteer-core')).default;
    const profile = mkdtempSync(join(tmpdir(), 'kalvex-firefox-'));
    const browser = await puppeteer.launch({
        browser: 'firefox',
        protocol: 'webDriverBiDi',
        executablePath: process.env.KALVEX_FIREFOX || onpath('firefox-esr'),
        headless: true,
        userDataDir: profile,
        defaultViewport: viewport,
        // No update, telemetry or other fetches from a closed network.
        extraPrefsFirefox: { 'app.update.enabled': false, 'network.captive-portal-service.enabled': false,
            'browser.safebrowsing.update.enabled': false, 'toolkit.telemetry.enabled': false },
    });
    let page;
    return {
        name: 'Gecko',
        version: await browser.version(),
        async open(url) {
            await page?.close();
            page = await browser.newPage();
            await page.goto(url);
        },
        visit: (url) => page.goto(url),
        async choose(css, paths) {
            await (await page.$(css)).uploadFile(...paths);
        },
        click: (css) => page.click(css),
        evaluate: (source) => page.evaluate(source),
        resize: (width, height) => page.setViewport({ width, height }),
        press: (key) => page.keyboard.press(key),
        async close() {
            await browser.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

const freeport = () => new Promise((done, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
        const { port } = server.address();
        server.close(() => done(port));
    });
});

async function webkit() {
    const port = await freeport();
    const driver = spawn(process.env.KALVEX_WEBDRIVER || onpath('WebKitWebDriver'), [`--port=${port}`], { stdio: 'ignore' });
    const base = `http://127.0.0.1:${port}`;
    for (let tries = 0; ; ++tries) {
        try {
            await fetch(`${base}/status`);
            break;
        } catch (error) {
            if (tries === 100)
                throw new Error(`WebKitWebDriver did not answer on port ${port}: ${error.message}`);
            await new Promise((wake) => setTimeout(wake, 100));
        }
    }
    const call = async (method, path, body) => {
        const response = await fetch(base + path, {
            method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
        });
        const { value } = await response.json();
        if (value?.error)
            throw new Error(`WebDriver ${path}: ${value.error}: ${value.message}`);
        return value;
    };
    const minibrowser = process.env.KALVEX_MINIBROWSER
        || execFileSync('sh', ['-c', 'ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser | head -n 1'], { encoding: 'utf8' }).trim();
    const session = await call('POST', '/session', {
        capabilities: { alwaysMatch: { browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: minibrowser, args: ['--automation'] } } },
    });
    const at = (method, path, body) => call(method, `/session/${session.sessionId}${path}`, body);
    await at('POST', '/timeouts', { script: 300_000, pageLoad: 60_000 });
    await at('POST', '/window/rect', viewport);
    const element = async (css) => Object.values(await at('POST', '/element', { using: 'css selector', value: css }))[0];
    return {
        name: 'WebKit',
        version: session.capabilities.browserVersion,
        open: (url) => at('POST', '/url', { url }),
        visit: (url) => at('POST', '/url', { url }),
        // A hidden input takes keys where the driver is told it is a file
        // input; WebKitWebDriver wants it shown.
        async choose(css, paths) {
            await at('POST', '/execute/sync', { script: 'document.querySelector(arguments[0]).hidden = false', args: [css] });
            await at('POST', `/element/${await element(css)}/value`, { text: paths.join('\n') });
            await at('POST', '/execute/sync', { script: 'document.querySelector(arguments[0]).hidden = true', args: [css] });
        },
        click: async (css) => at('POST', `/element/${await element(css)}/click`, {}),
        evaluate: (source) => at('POST', '/execute/async', {
            script: `Promise.resolve(${source}).then(arguments[0], (error) => arguments[0]({ thrown: String(error) }))`, args: [],
        }),
        resize: (width, height) => at('POST', '/window/rect', { width, height }),
        async press(key) {
            const value = { Tab: '\uE004', Enter: '\uE007' }[key];
            await at('POST', '/actions', {
                actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }],
            });
            await at('DELETE', '/actions');
        },
        async close() {
            await at('DELETE', '').catch(() => {});
            driver.kill();
        },
    };
}

export const engines = { blink, gecko, webkit };
