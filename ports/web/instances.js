// The thread's kept instances of the compiled command, each serving one run
// at a time and put back as it was before its first run, and asyncify's
// unwinding, which lets a run's read wait on the browser without holding
// its thread.
import wasm from 'kalvex.wasm';

let command = null;

// Each thread keeps a few instances of the command, and each instance
// serves one run at a time: before each, its memory and its stack pointer
// are put back as they were before its first run, so that each run starts
// as a fresh command, whatever the one before left, a run of years, a
// refused read or a run that failed halfway. A new instance and memory for
// each file cost more than its run (4.5 ms in WebKit); a few side by side
// let the runs of many files wait on their reads at once, where the reads
// of one file after another would each wait the browser's whole round trip
// across its processes.
export const mostinstances = 8;
const idle = []; // instances kept and free
let made = 0;
const waiting = []; // runs waiting for an instance, in the order they came

// The page's build changed the command with binaryen's asyncify: at a large
// read of the data file it unwinds, keeping its frames at the bottom of its
// stack, and the run waits on the browser's own asynchronous read (the
// file's stream, the fastest read a page has, in a worker and in the page
// alike), then rewinds to where it stopped. So a long run never holds its
// thread, in any engine.
const unwinding = 1;
const rewinding = 2;
const framesize = 4096;

// A new instance, as a function that runs the command afresh with the WASI
// shim of a run and that run's fd_read, which gives a number at once or a
// promise of one that the command then waits for, unwound.
function keep() {
    let shim = null; // that of the run under way
    let fdread = null; // the run's own fd_read
    const imports = Object.fromEntries(WebAssembly.Module.imports(command).map(({ name }) =>
        [name, (...args) => shim.wasiImport[name](...args)]));
    let exports = null;
    let pending = null; // the read the command waits on, while unwound
    let read = 0; // its result, for the rewound command
    imports.fd_read = (...args) => {
        if (exports.asyncify_get_state() === rewinding) {
            exports.asyncify_stop_rewind();
            return read;
        }
        const answer = fdread(...args);
        if (typeof answer === 'number')
            return answer;
        pending = answer;
        const frames = exports.__data_end.value;
        const view = new DataView(exports.memory.buffer);
        view.setUint32(frames, frames + 8, true);
        view.setUint32(frames + 4, frames + framesize, true);
        exports.asyncify_start_unwind(frames);
        return 0;
    };
    exports = new WebAssembly.Instance(command, { wasi_snapshot_preview1: imports }).exports;
    // Only the memory's bytes up to its last that is not zero are kept, and
    // the rest is zeroed: a copy of all 384 KiB took each run 6 to 7 µs
    // longer (Gecko, WebKit), a fifth of a single-year file's run.
    const memory = new Uint8Array(exports.memory.buffer);
    const first = memory.slice(0, memory.findLastIndex((byte) => byte !== 0) + 1);
    const stack = exports.__stack_pointer.value;
    return async (next, nextread) => {
        const bytes = new Uint8Array(exports.memory.buffer);
        bytes.set(first);
        bytes.fill(0, first.length);
        exports.__stack_pointer.value = stack;
        shim = next;
        fdread = nextread;
        shim.inst = { exports };
        exports._start();
        while (exports.asyncify_get_state() === unwinding) {
            exports.asyncify_stop_unwind();
            read = await pending;
            exports.asyncify_start_rewind(exports.__data_end.value);
            exports._start();
        }
    };
}

// A free instance, once there is one. A run that comes again goes before
// the runs waiting for their first turn, which would otherwise hold back
// the files it was deferred for.
export function acquire(again) {
    command ??= new WebAssembly.Module(wasm);
    if (idle.length > 0)
        return Promise.resolve(idle.pop());
    if (made < mostinstances) {
        made += 1;
        return Promise.resolve(keep());
    }
    return new Promise((take) => (again ? waiting.unshift(take) : waiting.push(take)));
}

export function release(instance) {
    const next = waiting.shift();
    if (next === undefined)
        idle.push(instance);
    else
        next(instance);
}
