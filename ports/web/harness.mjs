// What the page's browser tests share: the fixture header, the rows as a
// player sees them, and cases run one at a time, each within its time
// bound, counted, so that one that fails or hangs fails alone, in each
// engine asked for in turn.
import { engines } from './engines.mjs';

export const header = (low, high, flags) => [0x10, 0x20, 0x4a, 0x33, 0x4a, 0x33, 0, 0, 0, 0, 0, 0, low, high, 0, 0, 0, flags];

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
