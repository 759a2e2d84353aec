// The table as CSV: the years as numbers, every text a quoted string that a
// spreadsheet keeps as text, never as a formula, and a byte-order mark, so
// that names in any language come out as they are.
function csvtext(text) {
    const safe = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
    return `"${safe.replaceAll('"', '""')}"`;
}

// ROWS: { name, ok, first, last, word, text } in the table's order.
export function csvof(rows) {
    const lines = [['File', 'First year', 'Last year', 'Result', 'What Kalvex says'].map(csvtext).join(',')];
    for (const row of rows) {
        const years = row.ok ? [String(row.first), String(row.last)] : ['', ''];
        lines.push([csvtext(row.name), ...years, csvtext(row.word), csvtext(row.text)].join(','));
    }
    return `\uFEFF${lines.join('\r\n')}\r\n`;
}

// Offers the text as the download kalvex.csv.
export function save(csv) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv;charset=utf-8' }));
    link.download = 'kalvex.csv';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}
