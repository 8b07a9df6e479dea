#!/usr/bin/python3
"""What serving the station costs, measured on the receive screen painting a
real Hell signal (not a test: it prints figures and asserts nothing).

    bench/web_station.py [build/zavuziza]

- the terminal's CPU (share of one core) with no page open and with 20
  view-only pages, and its memory (RSS) per page;
- the stream's rate to one page, in bytes a second: in all, and of it the
  screen's, the waterfall's, the tape's lines' and the text's;
- the latency from the server's taking a screen to a headless Chromium's
  painting it, as the page measures it (the machine publishes a painted dot
  at most 16 ms after it is painted, which comes on top).
"""
import base64
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

EXE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'build', 'zavuziza')
EXE = os.path.abspath(EXE)
TICKS = os.sysconf('SC_CLK_TCK')


def cpu_seconds(pid):
    fields = open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rss_kb(pid):
    for line in open('/proc/%d/status' % pid):
        if line.startswith('VmRSS:'):
            return int(line.split()[1])
    return 0


def cpu_share(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


class Viewer(threading.Thread):
    """A view-only page without a browser: it drains the stream and sends
    the page's heartbeat."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(('127.0.0.1', port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(('GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\n'
                           'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: %s\r\n'
                           'Sec-WebSocket-Version: 13\r\n\r\n' % (port, port, key)).encode())
        answer = b''
        while b'\r\n\r\n' not in answer:
            answer += self.sock.recv(4096)
        if b' 101 ' not in answer.split(b'\r\n')[0]:
            raise RuntimeError(answer.split(b'\r\n')[0].decode())
        self.pending = answer.split(b'\r\n\r\n', 1)[1]
        self.bytes = len(self.pending)
        # Bytes of each kind of message: 'screen', 'waterfall', 'tape', 'text'.
        self.kinds = {}
        self.counting = False  # only one page's stream is split into its kinds
        self.running = True

    def count(self, data):
        """Splits what came into the server's frames (never masked), and
        counts each frame's bytes under its message's kind."""
        self.pending += data
        while len(self.pending) >= 2:
            opcode, length, at = self.pending[0] & 0x0F, self.pending[1] & 0x7F, 2
            if length == 126:
                if len(self.pending) < 4:
                    return
                length, at = int.from_bytes(self.pending[2:4], 'big'), 4
            elif length == 127:
                if len(self.pending) < 10:
                    return
                length, at = int.from_bytes(self.pending[2:10], 'big'), 10
            if len(self.pending) < at + length:
                return
            payload = self.pending[at:at + length]
            kind = 'text' if opcode == 1 else {1: 'screen', 2: 'waterfall', 3: 'tape'}.get(
                payload[0] if payload else 0, 'other') if opcode == 2 else 'control'
            self.kinds[kind] = self.kinds.get(kind, 0) + at + length
            self.pending = self.pending[at + length:]

    def run(self):
        self.sock.settimeout(0.5)
        last = 0
        while self.running:
            if time.monotonic() - last > 1:
                mask = os.urandom(4)
                self.sock.sendall(bytes([0x81, 0x81]) + mask + bytes([ord('h') ^ mask[0]]))
                last = time.monotonic()
            try:
                data = self.sock.recv(65536)
                if not data:
                    return
                self.bytes += len(data)
                if self.counting:
                    self.count(data)
            except socket.timeout:
                pass


def main():
    work = tempfile.mkdtemp()
    with open(os.path.join(work, 'CALLSIGN.TXT'), 'w') as f:
        f.write('AB1CD\n')
    # The terminal's own Hell signal (a line of 78 characters, half a
    # minute), five times over: the receive screen paints all through.
    subprocess.run([EXE, '--headless', '--output', 'line.wav', '--script',
                    '2<Enter><wait 0.5><Space>' + ('CQ CQ CQ DE AB1CD AB1CD AB1CD PSE K ' * 3)[:78] + '<wait 40>'],
                   cwd=work, check=False, capture_output=True)
    with wave.open(os.path.join(work, 'line.wav')) as line:
        params, frames = line.getparams(), line.readframes(line.getnframes())
    with wave.open(os.path.join(work, 'tx.wav'), 'wb') as out:
        out.setparams(params)
        out.writeframes(frames * 5)
    station = subprocess.Popen([EXE, '--realtime', '--serve', '127.0.0.1:0', '--serve-view', '--serve-max', '30',
                                '--input', 'tx.wav', '--script', '2<Enter>', '--max-seconds', '200'],
                               cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = station.stdout.readline()
    port = int(re.search(r'127\.0\.0\.1:(\d+)/', line).group(1))
    time.sleep(2)
    latencies, screens_a_second = browser_latencies(port, work)
    idle = cpu_share(station.pid, 20)
    rss0 = rss_kb(station.pid)
    viewers = [Viewer(port) for _ in range(20)]
    viewers[0].counting = True
    for v in viewers:
        v.start()
    time.sleep(2)
    start_bytes, start_kinds = viewers[0].bytes, dict(viewers[0].kinds)
    t0 = time.monotonic()
    busy = cpu_share(station.pid, 20)
    seconds = time.monotonic() - t0
    rate = (viewers[0].bytes - start_bytes) / seconds
    kinds = {k: (v - start_kinds.get(k, 0)) / seconds for k, v in viewers[0].kinds.items()}
    rss1 = rss_kb(station.pid)
    for v in viewers:
        v.running = False

    station.terminate()
    station.wait()
    print('CPU, no page:         %.2f %% of a core' % (100 * idle))
    print('CPU, 20 pages:        %.2f %% of a core (%.2f %% more)' % (100 * busy, 100 * (busy - idle)))
    print('memory per page:      %.0f kB' % ((rss1 - rss0) / 20))
    print('stream to one page:   %.1f kB/s' % (rate / 1000))
    for kind in ('screen', 'waterfall', 'tape', 'text'):
        print('  of it the %-10s %.1f kB/s' % (kind + ':', kinds.get(kind, 0) / 1000))
    if latencies:
        print('latency in Chromium:  median %.0f ms, 95th percentile %.0f ms (%d screens)' %
              (statistics.median(latencies), sorted(latencies)[int(len(latencies) * 0.95)], len(latencies)))
        print('screens to the page:  %.1f a second' % screens_a_second)


def browser_latencies(port, work):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--user-data-dir=' + tempfile.mkdtemp(dir=work)):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    try:
        driver.get('http://127.0.0.1:%d/' % port)
        time.sleep(20)
        state = json.loads(driver.execute_script('return JSON.stringify(window.zavuziza)'))
        return state['latencies'][1:], state['frames'] / 20  # the first is the whole screen
    finally:
        driver.quit()


if __name__ == '__main__':
    main()
