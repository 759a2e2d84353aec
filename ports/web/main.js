// The page's one script, which is also its workers' script: run in a
// worker, it serves the page; run in the page, it starts the page with its
// own text, from which the workers are made.
import { serve } from './worker.js';
import { startpage } from './page.js';

if (typeof document === 'undefined')
    serve();
else
    startpage(document.currentScript.textContent);
