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


def save_canvas(driver, path):
    data = driver.execute_script("return document.getElementById('screen').toDataURL('image/png')")
    with open(path, 'wb') as f:
        f.write(base64.b64decode(data.split(',', 1)[1]))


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
        type_keys(driver, 'ab1cd' + Keys.ENTER)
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
    else:
        fail('no scenario ' + scenario)
    print('done', flush=True)


if __name__ == '__main__':
    main()
