/*
 * Holds the web page as three raw strings: markup, style and script. The script opens a WebSocket
 * at /ws and tells JSON messages apart by their key and binary ones by their first byte: 1 the
 * screen, 2 the waterfall, 3 a tape line. Those layouts are read at fixed offsets, so they must
 * change together with ScreenStream and TapeScrollBack. Back go short texts: k a key, p pasted
 * text, t and w tuning, h a sign of life each second. Keys and pastes leave only an operator's
 * page; tuning is sent by any. A lost connection is tried again after 2 s.
 */
#include "host/web/web_page.h"

namespace host {

// The script looks elements up by id without testing for null, so an id renamed here must be
// renamed there and in the style. Its tag stands last, so the elements exist when it runs. The
// cursor has its own canvas over the screen's, which lets it blink without repainting the picture.
// A button's data-code and data-key are sent as a key press without modifiers: F5 gives "k F5 -
// F5". Single characters typed in the input go out as pasted text instead, which also serves
// keyboards on touch screens. The text must not contain the raw string's closing mark.
const std::string_view kPageHtml = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Z A V U Z I Z A</title>
<link rel="stylesheet" href="/page.css">
</head>
<body>
<header>
  <span id="name">Z A V U Z I Z A</span>
  <span id="facts"></span>
  <span id="keyed" class="off">receiving</span>
  <span id="role"></span>
</header>
<div id="notes">
  <div id="insecure" hidden>This page travels unencrypted: anyone on the network between you and the station can read it and take over the station.</div>
  <div id="note" hidden></div>
  <div id="link">connecting...</div>
</div>
<main>
  <canvas id="screen" width="640" height="480" tabindex="0"></canvas>
  <canvas id="cursor" width="640" height="480"></canvas>
</main>
<section id="waterfall-box" hidden>
  <canvas id="waterfall" width="640" height="64" title="click on a signal to tune to it; the wheel moves the tone 1 Hz, 10 Hz with Shift"></canvas>
</section>
<nav id="buttons">
  <button data-code="Escape" data-key="Escape">ESC</button>
  <button data-code="F3" data-key="F3">F3</button>
  <button data-code="F5" data-key="F5">F5</button>
  <button data-code="ArrowLeft" data-key="ArrowLeft">&larr;</button>
  <button data-code="ArrowUp" data-key="ArrowUp">&uarr;</button>
  <button data-code="ArrowDown" data-key="ArrowDown">&darr;</button>
  <button data-code="ArrowRight" data-key="ArrowRight">&rarr;</button>
  <button data-code="Enter" data-key="Enter">Enter</button>
  <input id="type" placeholder="type here" autocomplete="off" autocapitalize="characters">
</nav>
<section id="tape"><h2>Tape</h2><div id="tape-lines"></div></section>
<section id="reader"><h2>Read text</h2><pre id="reader-text"></pre></section>
<script src="/page.js"></script>
</body>
</html>
)PAGE";

// The width of main keeps the 4:3 screen inside the window's height: 800 px high with an em of 16
// px leaves 672 px, so 896 px of width. The cursor's canvas covers the screen's and lets clicks
// through to it. The tape text's margin of 11.76% is 80 of the 680 columns of a tape line, so it
// keeps its place under the picture at any size. The script sets the body's class to the role, and
// "viewer" hides the buttons. A display rule on the elements that start hidden would override
// their hidden attribute and show them at once.
const std::string_view kPageCss = R"PAGE(
html, body { margin: 0; background: #111; color: #ddd; font-family: sans-serif; }
header { display: flex; gap: 1em; flex-wrap: wrap; padding: 0.3em 0.6em; background: #222; }
#name { font-weight: bold; }
#keyed.on { color: #fff; background: #b00; padding: 0 0.4em; }
#notes div { padding: 0.3em 0.6em; }
#insecure, #note { background: #640; color: #fff; }
main, #waterfall-box { width: min(100vw, calc((100vh - 8em) * 4 / 3)); margin: 0 auto; }
main { position: relative; }
#screen { display: block; width: 100%; aspect-ratio: 4 / 3; image-rendering: pixelated; background: #000; outline: none; }
#cursor { position: absolute; left: 0; top: 0; width: 100%; height: 100%; image-rendering: pixelated; pointer-events: none; }
#waterfall { display: block; width: 100%; aspect-ratio: 10 / 1; image-rendering: pixelated; background: #000030; cursor: crosshair; }
#tape { padding: 0 0.6em; }
#tape h2 { font-size: 1em; margin: 0.3em 0; }
#tape-lines { max-height: 24em; overflow-y: auto; background: #000; }
.tape-line { max-width: 680px; margin: 0 auto; }
.tape-line canvas { display: block; width: 100%; aspect-ratio: 680 / 56; image-rendering: pixelated; }
.tape-text { margin-left: 11.76%; min-height: 1.2em; font-family: monospace; color: #fff; white-space: pre; overflow: hidden; }
#buttons { display: flex; gap: 0.4em; justify-content: center; padding: 0.4em; flex-wrap: wrap; }
#buttons button { min-width: 3em; min-height: 2.4em; }
body.viewer #buttons { display: none; }
#reader { padding: 0 0.6em; }
#reader h2 { font-size: 1em; margin: 0.3em 0; }
#reader-text { white-space: pre-wrap; margin: 0; color: #aaa; max-height: 10em; overflow-y: auto; }
)PAGE";

// The script. What the tests and the benchmarks read of it is in
// window.zavuziza: the screen messages painted, and the latency of each from
// the server's taking the screen to its painting here, in ms; the waterfall's
// lines, the tape's lines with their text, the cursor as drawn.
const std::string_view kPageScript = R"PAGE('use strict';
(function () {
  const W = 640, H = 480;
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const image = ctx.createImageData(W, H);
  const state = { frames: 0, bytes: 0, latencies: [], role: '', status: null, open: false,
                  waterfallLines: 0, waterfallBytes: 0, tape: {}, tapeBytes: 0, painted: 0, cursor: null };
  window.zavuziza = state;
  let ws = null;

  function text(id, t) { document.getElementById(id).textContent = t; }
  function show(id, on) { document.getElementById(id).hidden = !on; }

  function paint(buffer) {
    const d = new DataView(buffer);
    if (d.getUint8(0) !== 1) return;
    const stamp = d.getFloat64(2, true);
    let p = 10;
    const n = d.getUint16(p, true); p += 2;
    const palette = new Uint32Array(n);
    const px = new Uint32Array(image.data.buffer);
    for (let i = 0; i < n; i++, p += 3)
      palette[i] = 0xFF000000 | (d.getUint8(p + 2) << 16) | (d.getUint8(p + 1) << 8) | d.getUint8(p);
    let top = H, bottom = -1;
    while (p + 7 <= buffer.byteLength) {
      const y = d.getUint16(p, true), x = d.getUint16(p + 2, true), len = d.getUint16(p + 4, true);
      const form = d.getUint8(p + 6);
      p += 7;
      if (y >= H || x + len > W) return;
      let at = y * W + x;
      if (form === 0) {
        for (let i = 0; i < len; i++) px[at++] = palette[d.getUint8(p++)];
      } else {
        const runs = d.getUint16(p, true); p += 2;
        for (let r = 0; r < runs; r++, p += 3) {
          const count = d.getUint16(p, true), c = palette[d.getUint8(p + 2)];
          px.fill(c, at, at + count);
          at += count;
        }
      }
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
    if (bottom >= top) ctx.putImageData(image, 0, 0, 0, top, W, bottom - top + 1);
    state.frames++;
    state.bytes += buffer.byteLength;
    state.latencies.push(Date.now() - stamp);
    if (state.latencies.length > 1000) state.latencies.shift();
  }

  // The text cursor, blinking as the PC's: half a second on, half off, and
  // shown at once when it moves.
  const BLINK_MS = 500;
  const cursorCanvas = document.getElementById('cursor');
  const cursorCtx = cursorCanvas.getContext('2d');
  let cursorAt = null, cursorSince = 0, cursorDrawn = null;
  function drawCursor() {
    const on = cursorAt && Math.floor((Date.now() - cursorSince) / BLINK_MS) % 2 === 0;
    const want = on ? cursorAt.join(',') : null;
    if (want === cursorDrawn) return;
    cursorCtx.clearRect(0, 0, W, H);
    if (on) {
      const [x, y, w, h, rgb] = cursorAt;
      cursorCtx.fillStyle = '#' + rgb.toString(16).padStart(6, '0');
      cursorCtx.fillRect(x, y, w, h);
    }
    cursorDrawn = want;
    state.cursor = on ? { x: cursorAt[0], y: cursorAt[1], w: cursorAt[2], h: cursorAt[3], rgb: cursorAt[4] } : null;
  }
  function cursor(c) {
    if (!c || !cursorAt || c[0] !== cursorAt[0] || c[1] !== cursorAt[1]) cursorSince = Date.now();
    cursorAt = c;
    state.cursorAt = c;
    drawCursor();
  }
  setInterval(drawCursor, 50);

  // The waterfall: the newest line on top, the receiver's pass band shaded
  // and the tone marked with its value, as the window draws it.
  const fall = { setup: null, levels: null, canvas: document.getElementById('waterfall') };
  const fallCtx = fall.canvas.getContext('2d', { alpha: false });
  function shaded(c) {
    const lift = function (v) { return v + Math.floor((160 - Math.min(v, 160)) / 3); };
    return (lift(c >> 16 & 255) << 16) | (lift(c >> 8 & 255) << 8) | lift(c & 255);
  }
  function waterfallSetup(w) {
    fall.setup = w;
    fall.canvas.width = w.width;
    fall.canvas.height = w.lines;
    fall.levels = new Uint8Array(w.width * w.lines);
    fall.image = fallCtx.createImageData(w.width, w.lines);
    const abgr = function (c) { return 0xFF000000 | ((c & 255) << 16) | (c & 0xFF00) | (c >> 16 & 255); };
    fall.plain = Uint32Array.from(w.palette, abgr);
    fall.band = Uint32Array.from(w.palette, function (c) { return abgr(shaded(c)); });
    document.getElementById('waterfall-box').hidden = false;
    drawWaterfall();
  }
  function waterfallLines(buffer) {
    if (!fall.setup) return;
    const d = new DataView(buffer);
    const width = d.getUint16(2, true), n = d.getUint16(4, true);
    if (width !== fall.setup.width || 6 + width * n > buffer.byteLength) return;
    const lines = fall.setup.lines, rows = new Uint8Array(buffer, 6, width * n);
    // Each line comes oldest first and goes on top of those before it.
    const fresh = Math.min(n, lines);
    fall.levels.copyWithin(fresh * width, 0, (lines - fresh) * width);
    for (let i = 0; i < fresh; i++)
      fall.levels.set(rows.subarray((n - 1 - i) * width, (n - i) * width), i * width);
    state.waterfallLines += n;
    state.waterfallBytes += buffer.byteLength;
    drawWaterfall();
  }
  function drawWaterfall() {
    const w = fall.setup;
    if (!w) return;
    const tone = state.status && state.status.tone;
    const perHz = w.width / w.topHz;
    const low = tone ? (tone - w.bandBelowHz) * perHz : -1, high = tone ? (tone + w.bandAboveHz) * perHz : -2;
    const mark = tone ? Math.round(tone * perHz) : -1;
    const px = new Uint32Array(fall.image.data.buffer);
    for (let y = 0, at = 0; y < w.lines; y++)
      for (let x = 0; x < w.width; x++, at++) {
        const level = fall.levels[at];
        px[at] = x === mark ? 0xFF3030FF : (x >= low && x <= high ? fall.band[level] : fall.plain[level]);
      }
    fallCtx.putImageData(fall.image, 0, 0);
    if (tone) {
      const label = tone.toFixed(1) + ' Hz';
      fallCtx.font = '8px monospace';
      const width = Math.ceil(fallCtx.measureText(label).width);
      const x = Math.max(0, Math.min(mark + 4, w.width - width));
      fallCtx.fillStyle = '#000';
      fallCtx.fillRect(x, 2, width, 9);
      fallCtx.fillStyle = '#fff';
      fallCtx.textBaseline = 'top';
      fallCtx.fillText(label, x, 3);
    }
  }
  function fallHz(e) {
    const r = fall.canvas.getBoundingClientRect();
    return (e.clientX - r.left) / r.width * fall.setup.topHz;
  }
  // The station decides who may tune: a view-only page is told it may not.
  function tuneMessage(m) { if (ws && ws.readyState === 1) ws.send(m); }
  fall.canvas.addEventListener('click', function (e) {
    if (fall.setup) tuneMessage('t ' + Math.min(fall.setup.topHz, Math.max(0, fallHz(e))).toFixed(1));
  });
  fall.canvas.addEventListener('wheel', function (e) {
    if (!fall.setup || e.deltaY === 0) return;
    e.preventDefault();
    const step = e.shiftKey ? 10 : 1;
    tuneMessage('w ' + (e.deltaY < 0 ? step : -step));
  }, { passive: false });

  // The tape's latest lines, the newest at the bottom, each with the text
  // the reader read from it under it; the line being painted is the last,
  // and takes the place of what came of it before.
  const TAPE_LINES = 100;
  const tapeBox = document.getElementById('tape-lines');
  const tapeLines = new Map();
  const tapeText = new Map();
  function tapeLine(buffer) {
    const d = new DataView(buffer);
    const number = d.getUint32(2, true), width = d.getUint16(6, true), rows = d.getUint16(8, true);
    const n = d.getUint16(10, true);
    let p = 12;
    const palette = new Uint32Array(n);
    for (let i = 0; i < n; i++, p += 3)
      palette[i] = 0xFF000000 | (d.getUint8(p + 2) << 16) | (d.getUint8(p + 1) << 8) | d.getUint8(p);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = rows;
    const c = canvas.getContext('2d', { alpha: false });
    const image = c.createImageData(width, rows);
    const px = new Uint32Array(image.data.buffer);
    for (let y = 0; y < rows; y++) {
      const runs = d.getUint16(p, true); p += 2;
      let at = y * width;
      const end = at + width;
      for (let r = 0; r < runs; r++, p += 3) {
        const count = d.getUint16(p, true);
        if (at + count > end || p + 3 > buffer.byteLength) return;
        px.fill(palette[d.getUint8(p + 2)], at, at + count);
        at += count;
      }
    }
    c.putImageData(image, 0, 0);
    const atEnd = tapeBox.scrollTop + tapeBox.clientHeight >= tapeBox.scrollHeight - 4;
    let line = tapeLines.get(number);
    if (line) {
      line.replaceChild(canvas, line.firstChild);
    } else {
      line = document.createElement('div');
      line.className = 'tape-line';
      line.dataset.number = number;
      const text = document.createElement('div');
      text.className = 'tape-text';
      text.textContent = tapeText.get(number) || '';
      line.append(canvas, text);
      let after = null;
      for (const [k, v] of tapeLines) if (k > number && (!after || k < Number(after.dataset.number))) after = v;
      tapeBox.insertBefore(line, after);
      tapeLines.set(number, line);
      while (tapeLines.size > TAPE_LINES) {
        const oldest = Math.min(...tapeLines.keys());
        tapeLines.get(oldest).remove();
        tapeLines.delete(oldest);
        tapeText.delete(oldest);
        delete state.tape[oldest];
      }
    }
    state.tape[number] = tapeText.get(number) || '';
    state.tapeBytes += buffer.byteLength;
    // The line being painted comes again as it grows, and once finished.
    if (d.getUint8(1) & 1) state.painted++;
    if (atEnd) tapeBox.scrollTop = tapeBox.scrollHeight;
  }
  function tapeTexts(list) {
    for (const [number, t] of list) {
      tapeText.set(number, t);
      const line = tapeLines.get(number);
      if (line) {
        line.lastChild.textContent = t;
        state.tape[number] = t;
      }
    }
    for (const k of tapeText.keys()) if (tapeText.size > TAPE_LINES && !tapeLines.has(k)) tapeText.delete(k);
  }

  function status(s) {
    state.status = s;
    state.role = s.role;
    document.body.className = s.role;
    text('role', s.role === 'operator' ? 'you operate the station'
                 : s.token && s.operable ? 'view only: another browser operates the station' : 'view only');
    text('facts', (s.facts || '') + (s.txTimeout ? ' - TX timeout ' + s.txTimeout + ' s' : ''));
    const keyed = document.getElementById('keyed');
    keyed.className = s.keyed ? 'on' : 'off';
    keyed.textContent = s.keyed ? 'TRANSMITTING' : 'receiving';
    show('insecure', !!s.insecure);
    show('note', !!s.note);
    text('note', s.note || '');
    if (s.refused) text('link', s.refused);
    drawWaterfall();
  }

  // The reader's lines, the newest last, as many as the station keeps.
  const readLines = [];
  function readText(lines) {
    for (const l of lines) readLines.push(l);
    while (readLines.length > 200) readLines.shift();
    const pre = document.getElementById('reader-text');
    const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
    pre.textContent = readLines.join('\n');
    if (atEnd) pre.scrollTop = pre.scrollHeight;
    state.read = readLines.slice();
  }

  function send(message) {
    if (ws && ws.readyState === 1 && state.role === 'operator') ws.send(message);
  }
  function modifiers(e) {
    let m = '';
    if (e.shiftKey) m += 's';
    if (e.getModifierState('AltGraph')) m += 'g';
    else { if (e.ctrlKey) m += 'c'; if (e.altKey) m += 'a'; }
    if (e.getModifierState('NumLock')) m += 'n';
    if (e.getModifierState('CapsLock')) m += 'l';
    return m || '-';
  }
  function isPaste(e) {
    return (e.ctrlKey && !e.altKey && (e.key === 'v' || e.key === 'V')) || (e.shiftKey && e.code === 'Insert');
  }
  document.addEventListener('keydown', function (e) {
    if (e.target.id === 'type' && e.key.length === 1) return;
    if (isPaste(e) || state.role !== 'operator') return;
    if (['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock'].includes(e.key)) return;
    e.preventDefault();
    send('k ' + e.code + ' ' + modifiers(e) + ' ' + e.key);
  });
  document.addEventListener('paste', function (e) {
    const t = (e.clipboardData || window.clipboardData).getData('text');
    e.preventDefault();
    if (t) send('p ' + t);
  });
  document.getElementById('type').addEventListener('input', function (e) {
    if (e.target.value) send('p ' + e.target.value);
    e.target.value = '';
  });
  for (const b of document.querySelectorAll('#buttons button'))
    b.addEventListener('click', function () { send('k ' + b.dataset.code + ' - ' + b.dataset.key); canvas.focus(); });

  function connect() {
    ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
    ws.binaryType = 'arraybuffer';
    ws.onopen = function () { state.open = true; text('link', 'connected'); };
    ws.onmessage = function (e) {
      if (typeof e.data === 'string') {
        const m = JSON.parse(e.data);
        if (m.read) readText(m.read);
        else if (m.waterfall) waterfallSetup(m.waterfall);
        else if (m.tape) tapeTexts(m.tape);
        else if ('cursor' in m) cursor(m.cursor);
        else status(m);
      } else {
        const kind = new DataView(e.data).getUint8(0);
        if (kind === 1) paint(e.data);
        else if (kind === 2) waterfallLines(e.data);
        else if (kind === 3) tapeLine(e.data);
      }
    };
    ws.onclose = function () {
      state.open = false;
      state.role = '';
      document.body.className = 'viewer';
      text('link', 'the connection to the station is lost; trying again...');
      setTimeout(connect, 2000);
    };
  }
  // The station's fail-safe listens for this: an operator not heard from
  // for 5 s is taken as gone.
  setInterval(function () { if (ws && ws.readyState === 1) ws.send('h'); }, 1000);
  connect();
  canvas.focus();
})();
)PAGE";

}  // namespace host
