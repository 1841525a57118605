#!/usr/bin/python3
"""A component that stops answering, seen in the system editor in Debian's Chromium.

Starts a private naming service on 127.0.0.1, three programs and rtweb; opens the page and
checks that the application's scripts came compressed and are revalidated (304) on a
reload. Then stops one program (SIGSTOP, by its pid): its box turns grey and says "not
answering", while a deactivation of another component shows within 3 s. Continued, the
program's box shows its state again. Every wait is for a state, bounded by a time-out.

Exit status 0 on success, 1 on a failure, 77 (skipped) when Chromium cannot start.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_browser_test import (BLUE, GREEN, GREY, SKIPPED, Failure, open_browser,  # noqa: E402
                                 run_checks, start_naming_service, stop_process, wait_for)

PROGRAMS = {"warpfitter": "WarpFitter0", "pointpairer": "PointPairer0", "gridexporter": "GridExporter0"}
STOPPED = "WarpFitter0"
OTHER = "PointPairer0"


class Processes:
    def __init__(self, out):
        self.out, self.started = out, []

    def start(self, name, args, cwd=None):
        process = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=open(os.path.join(self.out, name + ".out.log"), "w"),
                                   stderr=open(os.path.join(self.out, name + ".err.log"), "w"))
        self.started.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.started):
            stop_process(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    out = os.path.abspath(args.artifacts)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    driver, why = open_browser(out)
    if not driver:
        print(f"SKIPPED: {why}")
        return SKIPPED
    processes = Processes(out)
    return run_checks(driver, out, "a component that does not answer, in Chromium",
                      lambda: run(driver, processes, os.path.abspath(args.bin), os.path.abspath(args.source), out),
                      processes.stop_all)


def run(driver, processes, bin_dir, source, out):
    naming = start_naming_service(processes.start, os.path.join(out, "naming"))

    def rtctl(*words):
        result = subprocess.run([os.path.join(bin_dir, "rtctl"), "-n", naming, *words],
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure(f"rtctl {' '.join(words)}: {result.stderr.strip()}")
        return result.stdout

    programs = {}
    for program, instance in PROGRAMS.items():
        directory = os.path.join(out, program)
        os.makedirs(directory)
        shutil.copy(os.path.join(source, program, "rtc.conf"), directory)
        programs[instance] = processes.start(program, [os.path.join(bin_dir, program), "-o",
                                                       f"corba.nameservers:{naming}", "-o",
                                                       "corba.endpoints:127.0.0.1"], cwd=directory)
    for instance in PROGRAMS.values():
        rtctl("wait", instance, "--state", "inactive", "--timeout", "30")
    url_file = os.path.join(out, "rtweb.url")
    processes.start("rtweb", [os.path.join(bin_dir, "rtweb"), "--listen", "127.0.0.1:0", "-n", naming,
                              "--url-file", url_file])
    wait_for("rtweb serving", lambda: open(os.path.join(out, "rtweb.out.log")).read().strip(), 20)
    url = open(url_file).read().strip()

    def boxes():
        return {b["name"]: b for b in driver.execute_script(
            "return [...document.querySelectorAll('#components g.box')].map(g => ({name: g.dataset.name,"
            " state: g.dataset.state, label: g.querySelector('text.state').textContent,"
            " fill: getComputedStyle(g.querySelector('rect.body')).fill}))")}

    def script_entry():
        return driver.execute_script(
            "return performance.getEntriesByType('resource').filter(e => e.name.endsWith('/three.core.js'))"
            ".map(e => ({encoded: e.encodedBodySize, decoded: e.decodedBodySize, transfer: e.transferSize}))[0]")

    # The page, and the largest script compressed; a reload revalidates it (304: headers only).
    driver.get(url)
    wait_for("three boxes, blue", lambda: {b["fill"] for b in boxes().values()} == {BLUE} and len(boxes()) == 3, 20)
    first = wait_for("three.core.js loaded", script_entry, 20)
    if not first["encoded"] or first["encoded"] * 3 > first["decoded"]:
        raise Failure(f"three.core.js came uncompressed: {first}")
    driver.refresh()
    wait_for("three boxes after the reload", lambda: len(boxes()) == 3, 20)
    again = wait_for("three.core.js revalidated", script_entry, 20)
    if again["transfer"] >= first["encoded"] // 10:
        raise Failure(f"the reload fetched three.core.js again ({again}), not a 304 on a kept copy")
    print(f"three.core.js: {first['decoded']} bytes sent as {first['encoded']}; "
          f"reload transferred {again['transfer']} bytes")

    # One program stopped: its box says "not answering" and turns grey.
    rtctl("act", OTHER)
    wait_for(f"{OTHER} green", lambda: boxes()[OTHER]["fill"] == GREEN, 10)
    os.kill(programs[STOPPED].pid, signal.SIGSTOP)
    wait_for(f"{STOPPED} not answering", lambda: boxes()[STOPPED]["label"].startswith("not answering")
             and boxes()[STOPPED]["fill"] == GREY, 30)
    driver.save_screenshot(os.path.join(out, "not-answering.png"))
    # While it stays stopped, the rest of the view keeps up.
    rtctl("deact", OTHER)
    started = time.monotonic()
    wait_for(f"{OTHER} blue again beside the stopped one", lambda: boxes()[OTHER]["fill"] == BLUE
             and boxes()[STOPPED]["state"] == "NotAnswering", 3)
    print(f"{STOPPED} not answering; the deactivation of {OTHER} shown after {time.monotonic() - started:.2f} s")

    os.kill(programs[STOPPED].pid, signal.SIGCONT)
    wait_for(f"{STOPPED} answering again", lambda: boxes()[STOPPED]["state"] == "Inactive"
             and boxes()[STOPPED]["fill"] == BLUE, 30)
    print(f"{STOPPED} continued: its state shown again")


if __name__ == "__main__":
    sys.exit(main())
