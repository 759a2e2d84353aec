// Draws the site's PNG icons from its two SVG drawings in Chromium, the
// engine that asks for them most: run once when a drawing changes, and
// commit the PNGs with it.
// usage: node icons.mjs   (in this folder, with chromium on PATH)
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const icons = [
    ['icon.svg', 192, 'icon-192.png'],
    ['icon.svg', 512, 'icon-512.png'],
    ['maskable.svg', 512, 'maskable-512.png'],
    // Safari rounds the corners of a touch icon itself, over no background.
    ['maskable.svg', 180, 'apple-touch-icon.png'],
];
const browser = await chromium.launch({ executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() });
for (const [drawing, size, png] of icons) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    const svg = readFileSync(new URL(drawing, import.meta.url), 'utf8');
    await page.setContent(`<body style="margin:0">${svg.replace('<svg ', `<svg width="${size}" height="${size}" `)}</body>`);
    await page.screenshot({ path: fileURLToPath(new URL(png, import.meta.url)), omitBackground: true });
    await page.close();
}
await browser.close();
