#!/usr/bin/python3
"""How fast the system editor's page comes: the largest script (three.core.js) fetched with
brotli, gzip and as it is, and the page opened cold in headless Chromium until it is usable
(every component of the running system drawn).

Starts a private naming service on 127.0.0.1, two programs and rtweb; stops them by their
pids at the end. Prints the figures; asserts nothing.
  bench/rtweb/page_load.py [--bin BUILD/bin] [--rtweb PATH] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "rtweb", "testing"))
from editor_browser_test import start_naming_service, stop_process, wait_for as wait_coarsely  # noqa: E402


def wait_for(what, condition):
    """The test's wait, polled finely: the bench's waits are what it measures."""
    return wait_coarsely(what, condition, every=0.01)


PROGRAMS = {"warpfitter": "WarpFitter0", "pointpairer": "PointPairer0"}


def browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--window-size=1400,900"] + \
            (["--no-sandbox"] if os.geteuid() == 0 else []):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                            options=options)


def fetch_seconds(url, encoding):
    request = urllib.request.Request(url, headers={"Accept-Encoding": encoding} if encoding else {})
    started = time.perf_counter()
    with urllib.request.urlopen(request, timeout=60) as answer:
        size = len(answer.read())
        sent = answer.headers.get("Content-Encoding") or "identity"
    return time.perf_counter() - started, size, sent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--rtweb", help="the rtweb to measure (default: BIN/rtweb)")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    rtweb = os.path.abspath(args.rtweb or os.path.join(bin_dir, "rtweb"))
    out = tempfile.mkdtemp(prefix="rtweb-bench-")
    started = []

    def start(name, command, cwd=None):
        process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=open(os.path.join(out, name + ".out.log"), "w"),
                                   stderr=open(os.path.join(out, name + ".err.log"), "w"))
        started.append(process)
        return process

    driver = None
    try:
        naming = start_naming_service(start, os.path.join(out, "naming"))
        for program, instance in PROGRAMS.items():
            directory = os.path.join(out, program)
            os.makedirs(directory)
            shutil.copy(os.path.join(ROOT, program, "rtc.conf"), directory)
            start(program, [os.path.join(bin_dir, program), "-o", f"corba.nameservers:{naming}",
                            "-o", "corba.endpoints:127.0.0.1"], cwd=directory)
        for instance in PROGRAMS.values():
            subprocess.run([os.path.join(bin_dir, "rtctl"), "-n", naming, "wait", instance, "--state", "inactive",
                            "--timeout", "30"], check=True, stdout=subprocess.DEVNULL)
        driver = browser(os.path.join(out, "chromium"))
        driver.get("about:blank")

        server_started = time.perf_counter()
        url_file = os.path.join(out, "rtweb.url")
        start("rtweb", [rtweb, "--listen", "127.0.0.1:0", "-n", naming, "--url-file", url_file])
        wait_for("rtweb serving", lambda: open(os.path.join(out, "rtweb.out.log")).read().strip())
        url = open(url_file).read().strip()
        base = url.split("/?")[0]
        script = base + "/app/vendor/three/build/three.core.js"

        def usable_seconds():
            begun = time.perf_counter()
            driver.get(url)
            wait_for("every component drawn", lambda: driver.execute_script(
                "return document.querySelectorAll('#components g.box').length") == len(PROGRAMS))
            return time.perf_counter() - begun

        # The first page right after the server started: nothing kept anywhere yet.
        wait_for("rtweb listening", lambda: urllib.request.urlopen(base + "/api/layout", timeout=5).status == 200)
        first = usable_seconds()
        print(f"rtweb: {rtweb}")
        print(f"first page after the server started ({time.perf_counter() - server_started - first:.2f} s "
              f"after its start): usable in {first:.3f} s")
        cold = []
        for _ in range(args.runs):
            driver.execute_cdp_cmd("Network.clearBrowserCache", {})
            cold.append(usable_seconds())
        print(f"cold page (browser cache emptied), {args.runs} runs: median {statistics.median(cold):.3f} s, "
              f"slowest {max(cold):.3f} s")
        warm = [usable_seconds() for _ in range(args.runs)]
        print(f"warm page (browser cache kept), {args.runs} runs: median {statistics.median(warm):.3f} s")

        for encoding in ("br", "gzip", ""):
            times = []
            for _ in range(args.runs):
                seconds, size, sent = fetch_seconds(script, encoding)
                times.append(seconds)
            print(f"three.core.js, Accept-Encoding '{encoding or '(none)'}': {sent}, {size} bytes, "
                  f"median {statistics.median(times):.3f} s, slowest {max(times):.3f} s")
        return 0
    finally:
        if driver:
            driver.quit()
        for process in reversed(started):
            stop_process(process)
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
