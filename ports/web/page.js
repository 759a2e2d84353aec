// The page: it gathers the files a player gives it, has the pool of
// workers run the compiled command on them side by side, and shows each in
// the results table, with the year the command printed with /h, what that
// means in plain words, and the command's own sentence. The command itself
// does the reading; the page takes the years from what it printed and
// computes nothing from a file. This part only wires the others together.
import { csvof, save } from './csv.js';
import { gather } from './gather.js';
import { pool } from './pool.js';
import { startsite } from './site.js';
import { table } from './table.js';

const byid = (id) => document.getElementById(id);

// SOURCE is the page's own script, which the workers run too.
export function startpage(source) {
    const nowork = byid('nowork');
    const results = table({
        rows: byid('rows'),
        results: byid('results'),
        empty: byid('empty'),
        summary: byid('summary'),
        headings: [...document.querySelectorAll('th[data-key]')],
    });
    // Where no worker can start, the page says so once; the rows already
    // read stay.
    const readers = pool(source, {
        answer: results.answer,
        progress: results.progress,
        giveup() {
            if (results.readsome())
                nowork.textContent = 'This browser stopped the page’s background worker and does not let it start another, so no more files can be read here. The rows below stay; open the page again to read more.';
            nowork.hidden = false;
            results.stop();
        },
    });
    const take = (list) => {
        if (nowork.hidden)
            readers.give(results.add(list));
    };
    const cancel = gather({
        choosefiles: byid('choosefiles'),
        choosefolder: byid('choosefolder'),
        filesinput: byid('files'),
        folderinput: byid('folder'),
        zone: byid('zone'),
    }, take);
    const site = startsite({ take, note: byid('sitenote') });
    // Clear stops every read at once, and what is still being gathered
    // never arrives.
    byid('clear').addEventListener('click', () => {
        cancel();
        readers.clear();
        results.clear();
        site.clear();
    });
    byid('save').addEventListener('click', () => save(csvof(results.answered())));
}
