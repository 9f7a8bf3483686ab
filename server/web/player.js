// The player of the save pages and the sandbox: runs the simulation's WebAssembly module on the page's canvas
// at 60 frames a second, with the desktop's keys, palette, brush and freehand painting, links to a frame and
// saving to a file.
// It is loaded as a module script: its own scope, strict, run once the page is parsed.

const W = 544;
const H = 384;
const FRAMES_PER_SECOND = 60;
const CATCH_UP_FRAMES = 4;      // frames made up at most after a stall; the rest of the lost time is dropped
const SEEK_BUDGET_MS = 30;      // stepping time per animation frame while going to a linked frame
const SEEK_CHUNK = 10;          // frames stepped between looks at the clock while going there
const FRAME_MAX = 1000000;      // the furthest frame a link may ask for
const RADIUS_START = 2;
const DISPLAY_MODE_COUNT = 4;
const DISPLAY_MODE_START = 3;
const DISPLAY_MODE_NAMES = ['velocity', 'pressure', 'persistent', 'fire'];
const LEFT_TOOL_START = 1;      // DUST
const RIGHT_TOOL_START = 0;     // the particle eraser
const TOOL_KIND_SIGN = 2;       // the sign tool, which paints nothing (signs are edited on the desktop)
const LOAD_TOO_LARGE = 3;       // the save reader's result for a save too large to hold
const KEEP_URL_MS = 60000;
const WHEEL_NOTCH_PIXELS = 100; // what a browser scrolls for one notch of a mouse wheel
const WHEEL_LINE_PIXELS = 33;   // a scroll counted in lines, in pixels
const SENTENCE_MAX = 300;       // the longest answer of the server shown as its sentence      // how long a saved file's address lives for its download

const SAID = {
  loading: 'Loading the simulation\u2026',
  noWasm: 'This browser cannot run WebAssembly, so the simulation does not play here. The picture shows it as it was saved.',
  noModule: 'The player could not be loaded. The picture shows the simulation as it was saved.',
  noSave: 'The simulation could not be downloaded. Please reload the page to try again.',
  refused: 'This simulation cannot be played: ',
  noKeep: 'The simulation could not be written to a file.',
  sharing: 'Sharing\u2026',
  shareFailed: 'The simulation could not be shared: the server did not answer. Please try again.',
  badFrame: 'The link asks for a frame that is not a number from 0 to ' + FRAME_MAX + '; the simulation plays from the start.',
  seeking: (n, of) => 'Going to frame ' + of + ': ' + Math.floor(100 * n / Math.max(of, 1)) + '%',
};

const root = document.getElementById('player');
const $ = (id) => document.getElementById('player-' + id);
const canvas = root && $('canvas');
const context = canvas && canvas.getContext('2d', { alpha: false });

let api = null;
let tools = [];
let palette = [];
let save_bytes = null;
const state = {
  playing: true,
  mode: DISPLAY_MODE_START,
  radius: RADIUS_START,
  tools: [LEFT_TOOL_START, RIGHT_TOOL_START],
  stroke: null,         // the pointer id of the stroke in progress
  painted: false,       // painted since the save was loaded: a link would not show it
  dirty: false,         // painted while paused: the next animation frame redraws
  target: null,         // the frame a link asks for, until it is reached
  seek_start: 0,
  epoch: null,          // page time the clock counts from, and the frames stepped since
  since_epoch: 0,
};

const say = (text) => { $('status').textContent = text; $('status').hidden = !text; };
const mark = (name) => { canvas.dataset.state = name; };

// The frame the link asks for: null without one, NaN when it is not a frame number; and its display mode.
function linked_frame() {
  const value = new URLSearchParams(location.search).get('frame');
  if (value === null) return null;
  return /^[0-9]{1,7}$/.test(value) && Number(value) <= FRAME_MAX ? Number(value) : NaN;
}
function linked_mode() {
  const value = new URLSearchParams(location.search).get('mode') || '';
  return /^[0-3]$/.test(value) ? Number(value) : DISPLAY_MODE_START;
}

// Every import the module asks for: the C library's system calls answer "not supported" (52) and exit
// throws; the simulation makes none of them.
function stub_imports(module) {
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    imports[entry.module] = imports[entry.module] || {};
    if (entry.kind !== 'function') continue;
    imports[entry.module][entry.name] =
      entry.name === 'proc_exit' ? (code) => { throw new Error('exit ' + code); } : () => 52;
  }
  return imports;
}

// The module compiled while it downloads where the browser can, else once it is here.
async function instantiate(url) {
  const response = fetch(url).then((r) => {
    if (!r.ok) throw new Error('module ' + r.status);
    return r;
  });
  const module = WebAssembly.compileStreaming
    ? await WebAssembly.compileStreaming(response)
    : await WebAssembly.compile(await (await response).arrayBuffer());
  return WebAssembly.instantiate(module, stub_imports(module));
}

async function download(url) {
  const response = await fetch(url, { cache: 'no-cache' });
  if (!response.ok) throw new Error('save ' + response.status);
  return new Uint8Array(await response.arrayBuffer());
}

// The module's calls, and the texts and pixels it hands out from its memory.
function bind(instance) {
  const x = instance.exports;
  const memory = x.memory;
  const text = (pointer) => {
    const bytes = new Uint8Array(memory.buffer, pointer);
    const end = bytes.indexOf(0);
    return new TextDecoder().decode(bytes.subarray(0, end < 0 ? 0 : end));
  };
  // The bytes of a buffer the module made (and its length stored at a pointer it was handed), released.
  const made_bytes = (make) => {
    const length_at = x.zk_alloc(4);
    if (!length_at) return null;
    const at = make(length_at);
    const length = new DataView(memory.buffer).getUint32(length_at, true);
    x.zk_free(length_at);
    if (!at) return null;
    const bytes = new Uint8Array(memory.buffer, at, length).slice();
    x.zk_free(at);
    return bytes;
  };
  let pixels = null;
  return {
    init: () => { if (x._initialize) x._initialize(); },
    // The save's bytes into a fresh sandbox: "" when it loaded, else the desktop's sentence.
    load(bytes) {
      if (!bytes) return x.zk_reset(), '';
      const at = x.zk_alloc(bytes.length);
      if (!at) return text(x.zk_load_message(LOAD_TOO_LARGE));
      new Uint8Array(memory.buffer, at, bytes.length).set(bytes);
      const result = x.zk_load(at, bytes.length);
      x.zk_free(at);
      return result === 0 ? '' : text(x.zk_load_message(result));
    },
    step: (n) => x.zk_step(n),
    redraw: () => x.zk_step_paused(1),
    frame: () => x.zk_frame(),
    live: () => x.zk_live(),
    set_mode: (m) => x.zk_set_display_mode(m),
    press: (px, py, tool, radius) => x.zk_paint_press(px, py, tool, radius),
    move: (px, py) => x.zk_paint_move(px, py),
    release: () => x.zk_paint_release(),
    radius_max: () => x.zk_brush_radius_max(),
    // The whole area in the save format and its thumbnail, or null.
    save: () => made_bytes(x.zk_save),
    thumb: () => made_bytes(x.zk_thumb),
    tools() {
      const list = [];
      for (let i = 0; i < x.zk_tool_count(); i++)
        list.push({ name: text(x.zk_tool_name(i)), tip: text(x.zk_tool_tip(i)), colour: x.zk_tool_colour(i) >>> 0,
                    paints: x.zk_tool_kind(i) !== TOOL_KIND_SIGN });
      return list;
    },
    // The picture as ImageData over the module's memory (made again when the memory has grown).
    image() {
      const at = x.zk_pixels();
      if (!pixels || pixels.data.buffer !== memory.buffer || pixels.data.byteOffset !== at)
        pixels = new ImageData(new Uint8ClampedArray(memory.buffer, at, W * H * 4), W, H);
      return pixels;
    },
  };
}

// The picture and the counters of the frame on screen.
function show() {
  context.putImageData(api.image(), 0, 0);
  const frame = api.frame();
  $('frame').textContent = String(frame);
  $('live').textContent = String(api.live());
  canvas.dataset.frame = String(frame);
  if (!$('link')) return;
  const query = 'frame=' + frame + (state.mode !== DISPLAY_MODE_START ? '&mode=' + state.mode : '');
  $('link').href = location.pathname + '?' + query;
  $('remix').href = '/play?from=' + root.dataset.id + '&' + query;
  show_links();
}
// The links would show the save without what was painted into it.
function show_links() {
  $('link').hidden = $('remix').hidden = state.painted;
  $('link-note').hidden = !state.painted;
}

function show_controls() {
  $('pause').textContent = state.playing ? 'Pause' : 'Play';
  $('pause').setAttribute('aria-pressed', String(!state.playing));
  $('mode').textContent = 'Display: ' + DISPLAY_MODE_NAMES[state.mode];
  $('radius').textContent = String(state.radius);
  $('left').textContent = tools[state.tools[0]].name;
  $('right').textContent = tools[state.tools[1]].name;
  mark(state.target !== null ? 'seeking' : state.playing ? 'playing' : 'paused');
  for (const [i, button] of palette.entries()) {
    button.classList.toggle('left', i === state.tools[0]);
    button.classList.toggle('right', i === state.tools[1]);
  }
}

// The canvas takes the still picture's place once it holds a frame.
function reveal() {
  if ($('still')) $('still').hidden = true;
  canvas.hidden = false;
}

// The save from its start (or the empty sandbox): false when the reader refused it.
function begin() {
  const message = api.load(save_bytes);
  if (message) {
    canvas.hidden = true;
    if ($('still')) $('still').hidden = false;
    mark('refused');
    say(SAID.refused + message);
    return false;
  }
  api.set_mode(state.mode);
  state.painted = false;
  state.epoch = null;
  return true;
}

function restart() {
  state.target = null;
  state.playing = true;
  if (!begin()) return;
  api.step(1);
  show();
  show_controls();
}

// While the page goes to a linked frame, pause (or play) stops it where it is.
function set_playing(on) {
  if (state.target !== null) {
    state.target = null;
    if (api.frame() === 0) api.redraw();
    show();
    reveal();
  }
  state.playing = on;
  state.epoch = null;
  say('');
  show_controls();
}

function step_one() {
  if (state.target !== null) return;
  set_playing(false);
  api.step(1);
  show();
}

function next_mode() {
  if (state.target !== null) return;
  state.mode = (state.mode + 1) % DISPLAY_MODE_COUNT;
  api.set_mode(state.mode);
  if (!state.playing) api.redraw();
  show();
  show_controls();
}

// The simulation as it is now, downloaded as a save file under the page's name for it.
function keep() {
  const bytes = api.save();
  if (!bytes) return say(SAID.noKeep);
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/x-zubrik-save' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = root.dataset.file;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), KEEP_URL_MS);
}

// Sharing (for a signed-in visitor): the save and thumbnail of what is on screen go with the form's name
// and token to /share, whose answer is the new save's id or the sentence that says why not.
function listen_share() {
  const form = $('share');
  if (!form) return;
  form.hidden = false;
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const save = api.save();
    const thumb = api.thumb();
    if (!save || !thumb) return say(SAID.noKeep);
    const body = new FormData(form);
    body.append('save', new Blob([save]), 'save.zubrik');
    body.append('thumb', new Blob([thumb]), 'thumb.bin');
    say(SAID.sharing);
    let answer;
    try {
      answer = await (await fetch('/share', { method: 'POST', body })).text();
    } catch (error) {
      return say(SAID.shareFailed);
    }
    const shared = /^OK ([0-9]+)$/.exec(answer);
    if (!shared) return say(answer.slice(0, SENTENCE_MAX));
    location.assign('/save/' + shared[1]);
  });
}

function set_radius(r) {
  state.radius = Math.max(0, Math.min(api.radius_max(), r));
  show_controls();
}

// Page time to frames: frame k of the clock falls due at epoch + k / 60 s. A tick steps the frames due
// since the last one, at most CATCH_UP_FRAMES; after a longer stall the clock starts again from now.
function tick(now) {
  requestAnimationFrame(tick);
  if (document.hidden) {
    state.epoch = null;
    return;
  }
  if (state.target !== null) return seek_towards();
  if (!state.playing) {
    if (state.dirty) api.redraw(), show();
    state.dirty = false;
    return;
  }
  if (state.epoch === null) {
    state.epoch = now;
    state.since_epoch = 0;
    return;
  }
  const due = Math.round((now - state.epoch) * FRAMES_PER_SECOND / 1000) - state.since_epoch;
  if (due <= 0) return;
  const n = Math.min(due, CATCH_UP_FRAMES);
  if (due > CATCH_UP_FRAMES) state.epoch = now, state.since_epoch = 0;
  else state.since_epoch += n;
  api.step(n);
  show();
}

// Going to a linked frame: as many frames as the budget allows, then the next animation frame goes on.
// Frame 0 is the save as loaded, drawn once paused.
function seek_towards() {
  const begin_ms = performance.now();
  while (api.frame() < state.target && performance.now() - begin_ms < SEEK_BUDGET_MS)
    api.step(Math.min(state.target - api.frame(), SEEK_CHUNK));
  if (api.frame() < state.target) return say(SAID.seeking(api.frame(), state.target));
  if (api.frame() === 0) api.redraw();
  canvas.dataset.seekMs = String(Math.round(performance.now() - state.seek_start));
  state.target = null;
  state.playing = false;
  say('');
  show();
  reveal();
  show_controls();
}

// Painting: a press lays one dab and starts the stroke, each move joins the last point to the pointer
// (through every position the browser coalesced), as the desktop's freehand strokes do; the left button
// paints the left tool, any other the right one. One stroke at a time.
function pixel_of(event) {
  const box = canvas.getBoundingClientRect();
  const px = Math.floor((event.clientX - box.left) * W / box.width);
  const py = Math.floor((event.clientY - box.top) * H / box.height);
  return [Math.max(-W, Math.min(2 * W, px)), Math.max(-H, Math.min(2 * H, py))];
}
function painted() {
  state.painted = true;
  state.dirty = true;
  if ($('link')) show_links();
}
function listen_painting() {
  canvas.addEventListener('pointerdown', (event) => {
    if (state.stroke !== null || state.target !== null) return;
    event.preventDefault();
    canvas.focus();
    canvas.setPointerCapture(event.pointerId);
    state.stroke = event.pointerId;
    api.press(...pixel_of(event), state.tools[event.button === 0 ? 0 : 1], state.radius);
    painted();
  });
  canvas.addEventListener('pointermove', (event) => {
    if (event.pointerId !== state.stroke) return;
    const moves = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
    for (const move of moves.length ? moves : [event]) api.move(...pixel_of(move));
    painted();
  });
  const end_stroke = (event) => {
    if (event.pointerId !== state.stroke) return;
    state.stroke = null;
    api.release();
  };
  canvas.addEventListener('pointerup', end_stroke);
  canvas.addEventListener('pointercancel', end_stroke);
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  // One brush step per notch of a mouse wheel; a touchpad's small scrolls add up to notches.
  let scrolled = 0;
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    scrolled += event.deltaMode === WheelEvent.DOM_DELTA_PIXEL ? event.deltaY : event.deltaY * WHEEL_LINE_PIXELS;
    const notches = Math.trunc(scrolled / WHEEL_NOTCH_PIXELS);
    if (!notches) return;
    scrolled -= notches * WHEEL_NOTCH_PIXELS;
    set_radius(state.radius - notches);
  }, { passive: false });
}

// The buttons, and the desktop's keys while the canvas has focus.
function listen_controls() {
  const keys = { ' ': () => set_playing(!state.playing), f: step_one, c: next_mode };
  canvas.addEventListener('keydown', (event) => {
    const action = keys[event.key.toLowerCase()];
    if (!action || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    action();
  });
  $('pause').addEventListener('click', () => set_playing(!state.playing));
  $('step').addEventListener('click', step_one);
  $('mode').addEventListener('click', next_mode);
  $('restart').addEventListener('click', restart);
  $('keep').addEventListener('click', keep);
}

// The palette: one button per tool in the desktop's colours; a click picks the left tool, a right click
// the right one.
const hex = (colour) => '#' + colour.toString(16).padStart(6, '0');
const dark = (c) => (c & 255) + 2 * ((c >> 16) & 255) + 3 * ((c >> 8) & 255) < 544;  // the desktop's rule
function build_palette() {
  palette = tools.map((tool, i) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = tool.name;
    button.title = tool.paints ? tool.tip : tool.tip + ' (in Zubrik on the desktop)';
    button.disabled = !tool.paints;
    button.style.backgroundColor = hex(tool.colour);
    button.style.color = dark(tool.colour) ? '#fff' : '#000';
    const pick = (side) => { state.tools[side] = i; show_controls(); };
    button.addEventListener('click', () => pick(0));
    button.addEventListener('contextmenu', (event) => { event.preventDefault(); pick(1); });
    $('palette').appendChild(button);
    return button;
  });
}

function start() {
  tools = api.tools();
  build_palette();
  listen_painting();
  listen_controls();
  listen_share();
  state.mode = linked_mode();
  if (!begin()) return;
  for (const part of ['controls', 'tools', 'palette']) $(part).hidden = false;
  const frame = linked_frame();
  say(Number.isNaN(frame) ? SAID.badFrame : '');
  if (frame !== null && !Number.isNaN(frame)) {
    state.target = frame;
    state.seek_start = performance.now();
  } else {
    api.step(1);
    show();
    reveal();
    canvas.dataset.firstFrameMs = String(Math.round(performance.now()));
  }
  show_controls();
  requestAnimationFrame(tick);
}

async function main() {
  say(SAID.loading);
  if (typeof WebAssembly !== 'object') return mark('no-wasm'), say(SAID.noWasm);
  const save = root.dataset.save ? download(root.dataset.save) : Promise.resolve(null);
  save.catch(() => {});
  let instance;
  try {
    instance = await instantiate(root.dataset.module);
  } catch (error) {
    return mark('no-module'), say(SAID.noModule);
  }
  try {
    save_bytes = await save;
  } catch (error) {
    return mark('no-save'), say(SAID.noSave);
  }
  api = bind(instance);
  api.init();
  start();
}

if (root) main();
