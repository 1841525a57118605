#!/usr/bin/python3
"""Memory of rtweb and rtctl on hostile input: the resident size of rtweb before and after
large layout POSTs carrying the token (refused or taken), and the peak of `rtctl load` of an
endless file. With --against OTHER_BIN, the same for the programs of another build, side by
side in this run.

rtweb stands alone: its naming service is a port that refuses. It is stopped by its pid.

  bench/rtweb/hostile_memory.py [--bin BUILD/bin] [--against OTHER/bin] [--posts N] [--mb M]
"""
import argparse
import json
import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def megabytes(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def started_rtweb(rtweb, out, naming_port):
    """rtweb on a free port; its URL from --url-file, or from its output where it has no such option."""
    url_file = os.path.join(out, "rtweb.url")
    for extra in (["--url-file", url_file], []):
        log = open(os.path.join(out, "rtweb.out.log"), "w")
        process = subprocess.Popen([rtweb, "--listen", "127.0.0.1:0", "-n", f"127.0.0.1:{naming_port}", *extra],
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and process.poll() is None:
            announced = open(log.name).read()
            if "rtweb: serving http" in announced:
                url = open(url_file).read().strip() if extra else announced.split()[2]
                return process, url
            time.sleep(0.05)
        if process.poll() is None:
            process.kill()
        process.wait()
    sys.exit(f"{rtweb} did not start")


def post(url, path, body):
    base, token = url.split("/?token=")
    request = urllib.request.Request(base + path, data=body, method="POST",
                                     headers={"Content-Type": "application/json", "X-Rtweb-Token": token})
    try:
        with urllib.request.urlopen(request, timeout=120) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code
    except OSError:
        return "reset"


def measure_rtweb(rtweb, posts, body):
    out = tempfile.mkdtemp(prefix="rtweb-hostile-")
    refusing = socket.socket()
    refusing.bind(("127.0.0.1", 0))  # bound, not listening: connections are refused
    process, url = started_rtweb(rtweb, out, refusing.getsockname()[1])
    try:
        before = megabytes(process.pid, "VmRSS")
        answers = [post(url, "/api/layout", body) for _ in range(posts)]
        return before, megabytes(process.pid, "VmRSS"), megabytes(process.pid, "VmHWM"), answers
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(20)
        refusing.close()


def measure_load(rtctl):
    """Peak resident size of one `rtctl load /dev/zero`, and its exit status and first line; its
    address space is bounded to 2 GiB, so that a build that reads the whole file stops there."""
    script = ("import resource, subprocess, sys\n"
              "bound = lambda: resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
              "r = subprocess.run(sys.argv[1:], capture_output=True, text=True, timeout=120, preexec_fn=bound)\n"
              "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024,"
              " (r.stderr.splitlines() or [''])[0], sep='|')\n")
    result = subprocess.run([sys.executable, "-c", script, rtctl, "-n", "127.0.0.1:1", "load", "/dev/zero"],
                            capture_output=True, text=True, timeout=180)
    code, peak, line = result.stdout.strip().split("|", 2)
    return int(code), float(peak), line


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--against", help="the bin folder of another build, measured the same way")
    parser.add_argument("--posts", type=int, default=3)
    parser.add_argument("--mb", type=float, default=15, help="size of each layout POST")
    args = parser.parse_args()
    places = int(args.mb * 1e6 / 54)
    body = json.dumps({f"/host:2809/C{i:07d}.rtc": {"x": i, "y": i} for i in range(places)}).encode()
    print(f"{args.posts} layout POSTs of {len(body) / 1e6:.1f} MB ({places} places) with the token")
    for bin_dir in [args.bin] + ([args.against] if args.against else []):
        bin_dir = os.path.abspath(bin_dir)
        before, after, peak, answers = measure_rtweb(os.path.join(bin_dir, "rtweb"), args.posts, body)
        print(f"{bin_dir}/rtweb: {before:.0f} MB before, {after:.0f} MB after (peak {peak:.0f} MB); answers {answers}")
        code, load_peak, line = measure_load(os.path.join(bin_dir, "rtctl"))
        print(f"{bin_dir}/rtctl load /dev/zero: exit {code}, peak {load_peak:.0f} MB: {line}")


if __name__ == "__main__":
    main()
