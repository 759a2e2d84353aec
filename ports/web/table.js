// The results table: one row for each file given since the last Clear, in
// the order the files came or as the headings sort them, each with the year
// the command printed with /h in a column of its own, what that means in
// plain words and the command's own sentence; and the summary of what was
// read. It owns the list of files, their rows and the counts. Rows are
// drawn a batch at a time and only the new ones, so that the work per row
// does not grow with the table. The years come from the command's
// sentence; nothing here reads a file.

// The command's own messages, in a player's words, with the years it named.
// A failure the browser causes says so apart from the command's messages.
const single = /^The year is (-?\d+)\.$/;
const run = /^This file contains the years (-?\d+) to (-?\d+)\.$/;
export const notallowed = (reason) => `This browser did not let the page read this file (${reason}).`;
// An item for the table: the File that GETFILE() gives, or, where the
// browser refuses it, the reason, so that the file still gets its row.
export async function asked(shown, getfile) {
    try {
        return { shown, file: await getfile() };
    } catch (error) {
        return { shown, reason: notallowed(String(error?.name ?? error)) };
    }
}
function verdict(result) {
    if (result.reason)
        return { word: 'Cannot be read', ok: false, text: result.reason };
    if (result.changed)
        return { word: 'Cannot be read', ok: false, text: 'This file changed after it was chosen. Choose it again to read it as it is now.' };
    if (result.refused || result.failed)
        return { word: 'Cannot be read', ok: false, text: notallowed(result.refused ?? result.failed) };
    const text = result.text.replace(/\n$/, '');
    if (result.status === 0) {
        const one = single.exec(text);
        const many = run.exec(text);
        const first = Number(one?.[1] ?? many?.[1]);
        const last = Number(one?.[1] ?? many?.[2]);
        return { word: 'Year read', ok: true, text, first, last };
    }
    if (text === 'File is not a Stars! data file.')
        return { word: 'Not a Stars! file', ok: false, text };
    return { word: 'Cannot be read', ok: false, text };
}

// New rows are drawn at most ten times a second, the first of them at
// once, and so is the last answer, which no other will follow soon. In
// WebKit a worker's read of a file seems to wait on the page's own thread,
// which rows drawn as each answer came kept busy: 2,000 small files took
// 2.8 s in WebKit, and 1.3 s drawn so (0.40 and 0.24 s in Gecko). Each
// drawing then costs the browser a layout of the whole table, some 0.05 ms
// a row in every engine (2,000 rows: 84 to 111 ms), so that a longer table
// is drawn less often, at most a tenth of the time going to its layouts,
// and a drawing goes on for as long as the layout after it will take
// before it gives the browser its turn: one cut into slices of 10 ms paid
// a whole layout after each (2,000 small files: 884 ms in Chromium, now
// 743; 464 in WebKit, now 422).
const drawevery = 100;
const drawfor = 10;
const layoutperrow = 0.05;

const files = (n) => `${n} ${n === 1 ? 'file' : 'files'}`;
const collator = new Intl.Collator(undefined, { numeric: true });

// The elements it fills: the rows' body, the results section, the line
// shown while there is none, the summary, and the sortable headings.
export function table({ rows, results, empty, summary, headings }) {
    const t = {
        rows,
        results,
        empty,
        summary,
        headings,
        entries: [],
        shown: 0, // entries[shown] is the next row to show
        counts: nocounts(),
        stopped: false, // no more files will be read
        unanswered: 0, // entries still waiting for their answer
        byrow: new WeakMap(),
        sorting: unsorted(),
        scheduled: null, // the timer of the next drawing
        drawn: -Infinity, // when rows were last drawn
    };
    for (const th of headings)
        th.querySelector('button').addEventListener('click', () => sortby(t, th.dataset.key));
    showcounts(t);
    return {
        add: (list) => add(t, list),
        answer: (entry, result) => answer(t, entry, result),
        progress(entry, share) {
            entry.progress = share;
            schedule(t);
        },
        stop: () => stop(t),
        clear: () => clear(t),
        answered: () => answered(t),
        readsome: () => t.entries.some((entry) => entry.result !== undefined),
    };
}

// New files join the end of the list; their entries come back, for the
// workers. An item with a reason is answered already.
function add(t, list) {
    const added = [];
    for (const item of list) {
        const entry = { shown: item.shown, file: item.file, index: t.entries.length };
        if (item.reason !== undefined)
            entry.result = { reason: item.reason };
        else
            t.unanswered += 1;
        t.entries.push(entry);
        added.push(entry);
    }
    schedule(t);
    return added;
}

function answer(t, entry, result) {
    // One from before a Clear is not waited for.
    if (entry.result === undefined && t.entries[entry.index] === entry)
        t.unanswered -= 1;
    entry.result = result;
    schedule(t);
}

// No more files will be read: those still waiting leave the table, and the
// rows read stay.
function stop(t) {
    t.stopped = true;
    for (const entry of t.entries.slice(t.shown)) {
        if (entry.result === undefined && entry.row !== undefined) {
            unplace(t.sorting, entry);
            entry.row.remove();
        }
    }
    t.entries = [...t.entries.slice(0, t.shown), ...t.entries.slice(t.shown).filter((entry) => entry.result !== undefined)];
    t.unanswered = 0;
    draw(t);
}

// The next file's row is drawn at once.
function clear(t) {
    clearTimeout(t.scheduled);
    t.scheduled = null;
    t.drawn = -Infinity;
    t.entries = [];
    t.shown = 0;
    t.unanswered = 0;
    t.counts = nocounts();
    t.sorting = unsorted();
    for (const th of t.headings)
        th.removeAttribute('aria-sort');
    t.rows.replaceChildren();
    showcounts(t);
}

// The rows answered, as they are sorted: name, years, word, text.
function answered(t) {
    const list = [];
    for (const row of t.rows.rows) {
        const entry = t.byrow.get(row);
        if (entry?.verdict !== undefined)
            list.push({ name: entry.shown, ...entry.verdict });
    }
    return list;
}

// Draws the rows answered since the last drawing, in the order the files
// came, and the bar of the next one if it takes a moment. Thousands of rows
// at once would hold the page's thread: past its time the rest wait for
// the next turn, which comes as soon as the browser has drawn.
function draw(t) {
    clearTimeout(t.scheduled);
    t.scheduled = null;
    const before = t.shown;
    const until = performance.now() + Math.max(drawfor, t.shown * layoutperrow);
    while (t.shown < t.entries.length && t.entries[t.shown].result !== undefined) {
        if (t.shown > before && performance.now() >= until) {
            t.scheduled = setTimeout(() => draw(t), 0);
            break;
        }
        const entry = t.entries[t.shown];
        if (entry.row === undefined)
            makerow(t, entry);
        else
            unplace(t.sorting, entry);
        fillrow(entry);
        tally(t.counts, entry.verdict);
        place(t, entry);
        t.shown += 1;
    }
    if (t.shown > before)
        t.drawn = performance.now();
    const next = t.entries[t.shown];
    if (next?.result === undefined && next?.progress !== undefined) {
        if (next.row === undefined) {
            makerow(t, next);
            place(t, next);
        }
        fillprogress(next);
    }
    showcounts(t);
}

function schedule(t) {
    if (t.unanswered === 0)
        draw(t);
    else
        t.scheduled ??= setTimeout(() => draw(t), Math.max(0, t.drawn + Math.max(drawevery, 10 * t.shown * layoutperrow) - performance.now()));
}

function makerow(t, entry) {
    const row = document.createElement('tr');
    const name = document.createElement('bdi');
    name.textContent = entry.shown;
    const cell = (kind) => {
        const td = row.insertCell();
        td.className = kind;
        return td;
    };
    cell('name').append(name);
    for (const kind of ['year', 'status', 'report'])
        cell(kind);
    entry.row = row;
    t.byrow.set(row, entry);
}

function fillprogress(entry) {
    const [, , status, report] = entry.row.cells;
    let bar = status.querySelector('progress');
    if (bar === null) {
        bar = document.createElement('progress');
        bar.max = 1;
        bar.setAttribute('aria-label', `Share of ${entry.shown} read`);
        status.replaceChildren(bar);
        report.textContent = 'Reading…';
    }
    bar.value = entry.progress;
}

function fillrow(entry) {
    const v = verdict(entry.result);
    entry.verdict = v;
    const [, year, status, report] = entry.row.cells;
    year.textContent = !v.ok ? '' : v.first === v.last ? String(v.first) : `${v.first}–${v.last}`;
    status.textContent = v.word;
    status.classList.add(v.ok ? 'ok' : 'bad');
    report.textContent = v.text;
}

// The summary's counts: files read and not read, and files by their last
// year.
const nocounts = () => ({ read: 0, notread: 0, years: new Map() });

function tally(counts, v) {
    if (v.ok) {
        counts.read += 1;
        counts.years.set(v.last, (counts.years.get(v.last) ?? 0) + 1);
    } else {
        counts.notread += 1;
    }
}

function showcounts(t) {
    const { counts, entries } = t;
    const done = counts.read + counts.notread;
    const waiting = entries.length - done;
    const parts = [];
    if (done > 0)
        parts.push(`${files(done)}: ${counts.read} read, ${counts.notread} not read.`);
    if (counts.years.size > 0) {
        const years = [...counts.years].sort(([a], [b]) => b - a).map(([year, n]) => `${year}: ${files(n)}`);
        parts.push(`${years.join(', ')}.`);
    }
    if (waiting > 0)
        parts.push(`${files(waiting)} still to read.`);
    t.summary.textContent = parts.join(' ');
    t.results.hidden = entries.length === 0;
    t.empty.hidden = t.stopped || entries.length !== 0;
}

// Sorting: by name or by year (a run by its last year, then its first),
// either way; rows without a year come last. The rows already shown move
// once; a new row goes straight to its place.
const unsorted = () => ({ key: null, direction: 1, order: [] });

function compare(sorting, a, b) {
    let d = 0;
    if (sorting.key === 'year') {
        const ay = a.verdict?.ok === true;
        const by = b.verdict?.ok === true;
        if (ay !== by)
            return ay ? -1 : 1;
        d = ay ? a.verdict.last - b.verdict.last || a.verdict.first - b.verdict.first : 0;
    } else {
        d = collator.compare(a.shown, b.shown);
    }
    return d * sorting.direction || a.index - b.index;
}

function sortby(t, key) {
    const { sorting } = t;
    sorting.direction = sorting.key === key ? -sorting.direction : 1;
    sorting.key = key;
    for (const th of t.headings) {
        if (th.dataset.key === key)
            th.setAttribute('aria-sort', sorting.direction === 1 ? 'ascending' : 'descending');
        else
            th.removeAttribute('aria-sort');
    }
    sorting.order = t.entries.filter((entry) => entry.row !== undefined).sort((a, b) => compare(sorting, a, b));
    t.rows.append(...sorting.order.map((entry) => entry.row));
}

// A row goes to the end of the table, or where the sorting puts it.
function place(t, entry) {
    const { sorting } = t;
    if (sorting.key === null) {
        if (!entry.row.isConnected)
            t.rows.append(entry.row);
        return;
    }
    const order = sorting.order;
    let low = 0;
    let high = order.length;
    while (low < high) {
        const middle = (low + high) >> 1;
        if (compare(sorting, order[middle], entry) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    order.splice(low, 0, entry);
    t.rows.insertBefore(entry.row, order[low + 1]?.row ?? null);
}

// A row leaves its place: one still being read before it takes its final
// one, or one that will not be read.
function unplace(sorting, entry) {
    const at = sorting.key === null ? -1 : sorting.order.indexOf(entry);
    if (at >= 0)
        sorting.order.splice(at, 1);
}
