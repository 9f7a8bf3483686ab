// The browser's player module run by node: its frames, in every display mode, equal zubrik-sim's PPMs bit
// for bit, a damaged save gives a result code, and strokes give the paint script's picture.
// usage: node module_test.mjs MODULE ZUBRIK_SIM WORK_DIR
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const [modulePath, simPath, work] = process.argv.slice(2).map((a) => resolve(a));
const W = 544, H = 384;
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });

// The module's WASI imports are never reached while the player runs; each answers "not supported".
const ENOSYS = 52;
const wasi = new Proxy({}, { get: () => () => ENOSYS });
const { instance } = await WebAssembly.instantiate(readFileSync(modulePath), { wasi_snapshot_preview1: wasi });
const zk = instance.exports;
zk._initialize();

const sim = (...args) => execFileSync(simPath, args, { cwd: work, stdio: ["ignore", "ignore", "inherit"] });
const file = (name) => readFileSync(join(work, name));

function load(bytes) {
    const p = zk.zk_alloc(bytes.length);
    new Uint8Array(zk.memory.buffer, p, bytes.length).set(bytes);
    const rc = zk.zk_load(p, bytes.length);
    zk.zk_free(p);
    return rc;
}

function cString(p) {
    const m = new Uint8Array(zk.memory.buffer);
    let end = p;
    while (m[end]) end++;
    return Buffer.from(m.subarray(p, end)).toString();
}

// The first pixel where the module's picture and a PPM differ, or -1.
function firstDifference(ppmName) {
    const ppm = file(ppmName);
    const header = Buffer.from(`P6\n${W} ${H}\n255\n`);
    if (!ppm.subarray(0, header.length).equals(header)) return 0;
    const rgba = new Uint8Array(zk.memory.buffer, zk.zk_pixels(), W * H * 4);
    for (let i = 0; i < W * H; i++) {
        const o = header.length + 3 * i;
        if (rgba[4 * i] !== ppm[o] || rgba[4 * i + 1] !== ppm[o + 1] || rgba[4 * i + 2] !== ppm[o + 2] ||
            rgba[4 * i + 3] !== 255) return i;
    }
    return -1;
}

let failures = 0;
function check(ok, what) {
    console.log(`${ok ? "ok" : "FAIL"}: ${what}`);
    if (!ok) failures++;
}

sim("--scene", "lab", "--frames", "40", "--save", "lab.sav");
sim("--scene", "mixed", "--frames", "5", "--save", "mixed.sav");
sim("--scene", "water", "--frames", "3", "--save", "water.sav");
const cases = [
    ["lab.sav", 3, 300], ["lab.sav", 0, 60], ["lab.sav", 1, 60], ["lab.sav", 2, 60],
    ["mixed.sav", 3, 120], ["mixed.sav", 0, 30], ["water.sav", 3, 90], ["water.sav", 2, 45],
];
for (const [save, mode, frames] of cases) {
    sim("--load", save, "--display-mode", String(mode), "--frames", String(frames), "--ppm", "out.ppm");
    check(load(file(save)) === 0, `${save} loads`);
    zk.zk_set_display_mode(mode);
    zk.zk_step(frames);
    const at = firstDifference("out.ppm");
    check(at === -1 && zk.zk_frame() === frames,
          `${save} in mode ${mode}, ${frames} frames, equals zubrik-sim` + (at >= 0 ? ` (first difference at pixel ${at})` : ""));
}

// Strokes while paused, then frames: the paint script's picture.
writeFileSync(join(work, "strokes.txt"), "press 120 40 2 4\nmove 300 90\nrelease\npaused 1\n" +
              "press 200 300 22 0\nmove 260 300\nrelease\nstep 30\n");
sim("--load", "lab.sav", "--frames", "10", "--paint-script", "strokes.txt", "--ppm", "painted.ppm");
load(file("lab.sav"));
zk.zk_step(10);
zk.zk_paint_press(120, 40, 2, 4);
zk.zk_paint_move(300, 90);
zk.zk_paint_release();
zk.zk_step_paused(1);
zk.zk_paint_press(200, 300, 22, 0);
zk.zk_paint_move(260, 300);
zk.zk_paint_release();
zk.zk_step(30);
check(firstDifference("painted.ppm") === -1, "strokes give the paint script's picture");

const damaged = Buffer.from(file("lab.sav"));
damaged[damaged.length >> 1] ^= 0x5a;
const rc = load(damaged);
check(rc !== 0 && cString(zk.zk_load_message(rc)) !== "" && zk.zk_live() === 0, `a damaged save gives result ${rc}`);
// (the count is the tool table's, which the native player test checks; here every tool has a name, none after)
const tools = zk.zk_tool_count();
check(cString(zk.zk_tool_name(1)) === "DUST" && tools > 1 && cString(zk.zk_tool_name(tools - 1)) !== "" &&
      cString(zk.zk_tool_name(tools)) === "", "the palette table");

// Time per frame of the mixed scene (printed, not judged: speed goals are the benchmarks').
load(file("mixed.sav"));
zk.zk_step(20);
const t0 = performance.now();
zk.zk_step(200);
console.log(`mixed scene: ${((performance.now() - t0) / 200).toFixed(3)} ms per frame in this engine`);

console.log(failures ? `${failures} failed` : "all passed");
process.exit(failures ? 1 : 0);
