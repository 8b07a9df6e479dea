#!/usr/bin/python3
"""The station's page in a real headless Chromium, driven by selenium.

Run by browser_test.cpp against a terminal that the test started:
    browser_station.py SCENARIO URL DIR [RIG_ADDRESS]
It saves what the page's canvas shows as PNG files in DIR for the test to
compare with the terminal's own shots, and exits 0 when every step it checks
itself went as it should; otherwise it says which did not and exits 1.
"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.keys import Keys

# Every wait is bounded, and generous: the machine may be loaded.
WAIT = 60


def browser(directory):
    options = webdriver.ChromeOptions()
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--window-size=1000,900', '--user-data-dir=' + tempfile.mkdtemp(dir=directory)):
        options.add_argument(arg)
    options.binary_location = '/usr/bin/chromium'
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def until(what, check, seconds=WAIT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    fail('timed out waiting for ' + what)


def fail(why):
    print('FAILED: ' + why, flush=True)
    sys.exit(1)


def page_state(driver):
    return driver.execute_script('return JSON.stringify(window.zavuziza || null)')


def painted(driver):
    state = json.loads(page_state(driver) or 'null')
    return state and state['frames'] > 0


def save_canvas(driver, path, canvas='screen'):
    data = driver.execute_script("return document.getElementById(arguments[0]).toDataURL('image/png')", canvas)
    with open(path, 'wb') as f:
        f.write(base64.b64decode(data.split(',', 1)[1]))


def state_of(driver):
    return json.loads(page_state(driver) or 'null') or {}


def cursor_dots(driver):
    """The cursor's canvas: the dots drawn on it, as [x, y] pairs."""
    return driver.execute_script("""
        const c = document.getElementById('cursor'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const on = [];
        for (let i = 0; i < d.length / 4; i++) if (d[4 * i + 3]) on.push([i % c.width, Math.floor(i / c.width)]);
        return on;""")


def drawn_cursor(driver):
    """Where the page draws the cursor: (x, y, w, h) on the screen's 640 x
    480 dots, from the dots drawn; None while it is not drawn."""
    dots = cursor_dots(driver)
    if not dots:
        return None
    xs, ys = [d[0] for d in dots], [d[1] for d in dots]
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def click_waterfall(driver, hz):
    """A click on the page's waterfall at `hz`, halfway down it."""
    fall = driver.find_element('id', 'waterfall')
    width = fall.size['width']
    ActionChains(driver).move_to_element_with_offset(fall, int(round((hz / 3000.0 - 0.5) * width)), 0).click().perform()


def waterfall_lines(driver, n):
    until('%d lines of the waterfall' % n, lambda: state_of(driver).get('waterfallLines', 0) >= n)


def file_there(path):
    return lambda: os.path.exists(path) and os.path.getsize(path) > 0


def open_page(driver, url):
    driver.get(url)
    until('the first screen on the page', lambda: painted(driver))


def type_keys(driver, keys):
    ActionChains(driver).send_keys(keys).perform()


def rig_ptt(address):
    try:
        out = subprocess.run(['rigctl', '-m', '2', '-r', address, 't'], capture_output=True, text=True,
                             timeout=10).stdout.strip()
        return int(out) if out in ('0', '1') else -1
    except (subprocess.TimeoutExpired, OSError):
        return -1


def status(driver):
    state = json.loads(page_state(driver) or 'null')
    return (state or {}).get('status') or {}


def menu(url, directory):
    driver = browser(directory)
    try:
        open_page(driver, url)
        until('the prompt shot', file_there(os.path.join(directory, 'prompt.png')))
        time.sleep(0.5)
        save_canvas(driver, os.path.join(directory, 'prompt-page.png'))
        # The cursor at the prompt, and where it went once a call sign was
        # typed; it blinks, so that it is also seen gone.
        first = until('the cursor', lambda: drawn_cursor(driver))
        print('cursor %d %d %d %d' % first, flush=True)
        until('the cursor blinking off', lambda: not drawn_cursor(driver))
        until('the cursor blinking on again', lambda: drawn_cursor(driver))
        type_keys(driver, 'ab1cd')
        moved = until('the cursor after the call sign', lambda: (drawn_cursor(driver) or first)[0] == first[0] + 5 * 8 and
                      drawn_cursor(driver))
        print('typed cursor %d %d %d %d' % moved, flush=True)
        type_keys(driver, Keys.ENTER)
        until('the menu shot', file_there(os.path.join(directory, 'menu.png')))
        time.sleep(0.5)
        save_canvas(driver, os.path.join(directory, 'menu-page.png'))
    finally:
        driver.quit()


def receive(url, directory):
    driver = browser(directory)
    try:
        open_page(driver, url)
        until('the receive shot', file_there(os.path.join(directory, 'rx.png')))
        time.sleep(0.3)
        save_canvas(driver, os.path.join(directory, 'rx-page.png'))
        state = json.loads(page_state(driver))
        print('latencies ' + ' '.join(str(int(x)) for x in state['latencies']), flush=True)
        # The reader's text of the tape's lines, as the page shows it.
        read = until('the reader\'s text', lambda: driver.find_element('id', 'reader-text').text.strip())
        print('read ' + ' | '.join(read.splitlines()), flush=True)
        # The tape's lines, each with its text under it; the line being
        # painted came before it was finished.
        until('a tape line with its text', lambda: any(t.strip() for t in state_of(driver).get('tape', {}).values()))
        print('painted %d' % state_of(driver)['painted'], flush=True)
        for line in driver.find_elements('css selector', '#tape-lines .tape-line'):
            number = line.get_attribute('data-number')
            data = driver.execute_script("return arguments[0].firstChild.toDataURL('image/png')", line)
            with open(os.path.join(directory, 'tape-%s.png' % number), 'wb') as f:
                f.write(base64.b64decode(data.split(',', 1)[1]))
            text = line.find_element('css selector', '.tape-text').text
            print('tape %s %s' % (number, text), flush=True)
    finally:
        driver.quit()


def transmit(url, directory, rig):
    driver = browser(directory)
    open_page(driver, url)
    until('the operator role', lambda: status(driver).get('role') == 'operator')
    type_keys(driver, '2' + Keys.ENTER)
    time.sleep(1)
    type_keys(driver, ' ')
    time.sleep(0.5)
    type_keys(driver, 'CQ CQ CQ DE AB1CD AB1CD AB1CD K')
    until('the rig keyed', lambda: rig_ptt(rig) == 1)
    until('the page showing the transmission', lambda: status(driver).get('keyed'))
    print('keyed', flush=True)
    # The browser goes away in the middle of the transmission.
    driver.quit()
    until('the transmitter released', lambda: rig_ptt(rig) == 0)
    print('released', flush=True)
    driver = browser(directory)
    try:
        open_page(driver, url)
        note = until('the note on the page', lambda: status(driver).get('note'))
        shown = driver.find_element('id', 'note')
        if not shown.is_displayed() or 'lost' not in shown.text:
            fail('the page does not show the note: ' + repr(shown.text))
        print('note ' + note, flush=True)
    finally:
        driver.quit()


def view_only(url, directory):
    driver = browser(directory)
    try:
        open_page(driver, url)
        until('the viewer role', lambda: status(driver).get('role') == 'viewer')
        if driver.find_element('id', 'buttons').is_displayed():
            fail('a view-only page shows the buttons')
        type_keys(driver, '2' + Keys.ENTER)
        for button in driver.find_elements('css selector', '#buttons button'):
            driver.execute_script('arguments[0].click()', button)
        until('the shot after the keys', file_there(os.path.join(directory, 'after.txt')))
    finally:
        driver.quit()


def tune(url, directory):
    """The operator's page: the waterfall of a carrier, a click near it
    and the wheel."""
    driver = browser(directory)
    try:
        open_page(driver, url)
        until('the operator role', lambda: status(driver).get('role') == 'operator')
        waterfall_lines(driver, 80)
        save_canvas(driver, os.path.join(directory, 'waterfall-before.png'), 'waterfall')
        print('tone before %.1f' % status(driver)['tone'], flush=True)
        click_waterfall(driver, 1510)
        until('the tone to move', lambda: abs(status(driver).get('tone', 0) - 857.8) > 1)
        print('tone clicked %.1f' % status(driver)['tone'], flush=True)
        print('facts ' + status(driver)['facts'], flush=True)
        clicked = status(driver)['tone']
        fall = driver.find_element('id', 'waterfall')
        ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(fall), 0, -100).perform()
        until('the wheel to move the tone', lambda: status(driver).get('tone') != clicked)
        print('tone wheeled %.1f' % status(driver)['tone'], flush=True)
        time.sleep(0.5)
        save_canvas(driver, os.path.join(directory, 'waterfall-after.png'), 'waterfall')
    finally:
        driver.quit()


def view_tune(url, directory):
    """A view-only page: its click on the waterfall is refused, and it is
    told so."""
    driver = browser(directory)
    try:
        open_page(driver, url)
        until('the viewer role', lambda: status(driver).get('role') == 'viewer')
        waterfall_lines(driver, 10)
        click_waterfall(driver, 1510)
        refused = until('the refusal', lambda: status(driver).get('refused'))
        print('refused ' + refused, flush=True)
        print('shown ' + driver.find_element('id', 'link').text, flush=True)
        time.sleep(1)
        print('tone %.1f' % status(driver)['tone'], flush=True)
    finally:
        driver.quit()


def main():
    scenario, url, directory = sys.argv[1], sys.argv[2], sys.argv[3]
    if scenario == 'menu':
        menu(url, directory)
    elif scenario == 'receive':
        receive(url, directory)
    elif scenario == 'transmit':
        transmit(url, directory, sys.argv[4])
    elif scenario == 'view-only':
        view_only(url, directory)
    elif scenario == 'tune':
        tune(url, directory)
    elif scenario == 'view-tune':
        view_tune(url, directory)
    else:
        fail('no scenario ' + scenario)
    print('done', flush=True)


if __name__ == '__main__':
    main()
