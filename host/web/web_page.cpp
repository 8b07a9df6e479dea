#include "host/web/web_page.h"

namespace host {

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
</main>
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
<section id="reader"><h2>Read text</h2><pre id="reader-text"></pre></section>
<script src="/page.js"></script>
</body>
</html>
)PAGE";

const std::string_view kPageCss = R"PAGE(
html, body { margin: 0; background: #111; color: #ddd; font-family: sans-serif; }
header { display: flex; gap: 1em; flex-wrap: wrap; padding: 0.3em 0.6em; background: #222; }
#name { font-weight: bold; }
#keyed.on { color: #fff; background: #b00; padding: 0 0.4em; }
#notes div { padding: 0.3em 0.6em; }
#insecure, #note { background: #640; color: #fff; }
main { width: min(100vw, calc((100vh - 8em) * 4 / 3)); margin: 0 auto; }
#screen { display: block; width: 100%; aspect-ratio: 4 / 3; image-rendering: pixelated; background: #000; outline: none; }
#buttons { display: flex; gap: 0.4em; justify-content: center; padding: 0.4em; flex-wrap: wrap; }
#buttons button { min-width: 3em; min-height: 2.4em; }
body.viewer #buttons { display: none; }
#reader { padding: 0 0.6em; }
#reader h2 { font-size: 1em; margin: 0.3em 0; }
#reader-text { white-space: pre-wrap; margin: 0; color: #aaa; max-height: 10em; overflow-y: auto; }
)PAGE";

// The script. What the tests and the benchmarks read of it is in
// window.zavuziza: the screen messages painted, and the latency of each from
// the server's taking the screen to its painting here, in ms.
const std::string_view kPageScript = R"PAGE('use strict';
(function () {
  const W = 640, H = 480;
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  const image = ctx.createImageData(W, H);
  const state = { frames: 0, bytes: 0, latencies: [], role: '', status: null, open: false };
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
        if (m.read) readText(m.read); else status(m);
      }
      else paint(e.data);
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
