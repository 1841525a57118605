#!/usr/bin/python3
"""The system editor in a real browser: Debian's Chromium, headless, driven by Selenium.

Starts a private naming service on 127.0.0.1, the nine programs (each in a directory of its
own, the viewer under a private Xvfb) and rtweb; opens the page; loads the system profile
through the page and checks that all nine components and every connection of the profile
are drawn; removes one connection and draws it again with the mouse; activates the system
and sees the colours change; edits configuration with the components' own widgets and sees a
value outside its constraint refused with the reason; runs two reconstructions and the map
chain (the images and paths sent with rtctl, as outside sources would) and checks that the 3D
view of the surface is not blank and that both map sections are shown. Screenshots go to the artifacts folder.

Exit status 0 on success, 1 on a failure, 77 (skipped) when Chromium cannot start.
"""
import argparse
import glob
import io
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ElementTree

PROGRAMS = ["capturedirector", "pairmatcher", "pairmatcher2", "shaperecovery", "surfacebuilder",
            "surfacedisplay", "pointpairer", "warpfitter", "gridexporter"]
INSTANCES = {"capturedirector": "CaptureDirector0", "pairmatcher": "PairMatcher0", "pairmatcher2": "PairMatcher20",
             "shaperecovery": "ShapeRecovery0", "surfacebuilder": "SurfaceBuilder0", "surfacedisplay": "SurfaceDisplay0",
             "pointpairer": "PointPairer0", "warpfitter": "WarpFitter0", "gridexporter": "GridExporter0"}
SKIPPED = 77

# Colours of the boxes, as the page's style sheet gives them.
BLUE = "rgb(74, 123, 208)"
GREEN = "rgb(60, 176, 67)"
GREY = "rgb(154, 154, 154)"
# The background of the 3D views.
VIEW_BACKGROUND = (0x11, 0x13, 0x18)


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(what, condition, timeout=30.0, every=0.2):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = condition()
            if last:
                return last
        except Exception as error:  # the page or a program may not be ready yet
            last = error
        time.sleep(every)
    raise Failure(f"{what}: not within {timeout:g} s (last: {last!r})")


def listens(pid, port):
    """True when the process itself listens on the port of 127.0.0.1: a port chosen free can be
    chosen by a parallel test too, whose program may bind it first and answer in its place."""
    local = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as table:
        sockets = {f"socket:[{fields[9]}]" for fields in (line.split() for line in list(table)[1:])
                   if fields[1] == local and fields[3] == "0A"}
    directory = f"/proc/{pid}/fd"
    try:
        return any(os.readlink(os.path.join(directory, fd)) in sockets for fd in os.listdir(directory))
    except OSError:
        return False


def start_naming_service(start, datadir, attempts=5):
    """omniNames on a free port of 127.0.0.1 through start(name, args); returns its address.
    A port that another process takes between its choice and omniNames binding it ends
    omniNames: then another port is tried."""
    for attempt in range(attempts):
        port = free_port()
        directory = os.path.join(datadir, str(attempt))
        os.makedirs(directory)
        process = start("omniNames", ["omniNames", "-start", str(port), "-always", "-datadir", directory,
                                      "-ORBendPoint", f"giop:tcp:127.0.0.1:{port}"])

        def answered():
            if process.poll() is not None:
                return "ended"
            socket.create_connection(("127.0.0.1", port), 1).close()
            return listens(process.pid, port) and "answers"
        if wait_for("the naming service", answered, 15) == "answers" and process.poll() is None:
            return f"127.0.0.1:{port}"
    raise Failure(f"omniNames did not start on a free port of 127.0.0.1 in {attempts} attempts")


def stop_process(process):
    """Ends a started process, continued first in case a test stopped it; killed after 10 s."""
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGCONT)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run_checks(driver, artifacts, passed, checks, stop):
    """Runs the checks in the open browser and tells the outcome (a screenshot on failure);
    closes the browser and calls stop in any case. Returns the exit status."""
    try:
        checks()
        print(f"PASSED: {passed}")
        return 0
    except Failure as failure:
        try:
            driver.save_screenshot(os.path.join(artifacts, "failure.png"))
        except Exception:
            pass
        print(f"FAILED: {failure}")
        return 1
    finally:
        driver.quit()
        stop()


class System:
    """The naming service, Xvfb, the nine programs and rtweb; stopped by their ids."""

    def __init__(self, root, bin_dir, out):
        self.root, self.bin, self.out = root, bin_dir, out
        self.processes = []
        self.run = os.path.join(out, "run")
        self.scene = os.path.join(out, "scene")

    def start(self, name, args, cwd=None, env=None, logs=None):
        out, err = logs or (os.path.join(self.out, name + ".out.log"), os.path.join(self.out, name + ".err.log"))
        process = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                   stdout=open(out, "w"), stderr=open(err, "w"))
        self.processes.append((name, process))
        return process

    def stop_all(self):
        for _, process in reversed(self.processes):
            stop_process(process)

    def rtctl(self, *args, check=True):
        result = subprocess.run([os.path.join(self.bin, "rtctl"), "-n", self.naming, *args],
                                capture_output=True, text=True, timeout=120)
        if check and result.returncode != 0:
            raise Failure(f"rtctl {' '.join(args)}: {result.stderr.strip()}")
        return result

    def log_count(self, program, line):
        with open(os.path.join(self.run, program, "stdout.log")) as log:
            return sum(1 for text in log if text.rstrip("\n") == line)

    def bring_up(self, profiles):
        os.makedirs(self.run)
        subprocess.run([os.path.join(self.bin, "scenegen"), "--out", self.scene, "--views", "4", "--step", "5"],
                       check=True, stdout=subprocess.DEVNULL)
        self.naming = start_naming_service(self.start, os.path.join(self.out, "naming"))

        display = next(n for n in range(150, 250) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                       and not os.path.exists(f"/tmp/.X{n}-lock"))
        self.start("Xvfb", ["Xvfb", f":{display}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"])
        wait_for("Xvfb", lambda: os.path.exists(f"/tmp/.X11-unix/X{display}"), 10)
        env = dict(os.environ, DISPLAY=f":{display}")
        env.pop("RTCTL_NAMESERVERS", None)

        for program in PROGRAMS:
            directory = os.path.join(self.run, program)
            os.makedirs(directory)
            shutil.copy(os.path.join(self.bin, program), directory)
            # The folder of the program's rtc.conf (pairmatcher2 lives inside pairmatcher).
            folder = next(f for f in (os.path.join(self.root, program), os.path.join(self.root, program.rstrip("2"), program),
                                      os.path.join(self.root, program.rstrip("2")))
                          if os.path.isfile(os.path.join(f, "rtc.conf")))
            for conf in glob.glob(os.path.join(folder, "*.conf")):
                shutil.copy(conf, directory)
            # Each program logs into a file of its own directory, where rtweb reads its lines.
            self.start(program, [f"./{program}", "-o", f"corba.nameservers:{self.naming}",
                                 "-o", "corba.endpoints:127.0.0.1", "-o", "logger.enable:YES",
                                 "-o", "logger.file_name:rtc%p.log"], cwd=directory, env=env,
                       logs=(os.path.join(directory, "stdout.log"), os.path.join(directory, "stderr.log")))
        for program in PROGRAMS:
            self.rtctl("wait", INSTANCES[program], "--state", "inactive", "--timeout", "30")

        # The programs' folders hold every output the results view shows.
        url_file = os.path.join(self.out, "rtweb.url")
        self.web = self.start("rtweb", [os.path.join(self.bin, "rtweb"), "--listen", "127.0.0.1:0",
                                        "-n", self.naming, "--results", self.run, "--systems", profiles,
                                        "--url-file", url_file])
        announced = wait_for("rtweb's URL", lambda: open(os.path.join(self.out, "rtweb.out.log")).read().strip(), 20)
        if not announced.startswith("rtweb: serving "):
            raise Failure(f"rtweb announced {announced!r}")
        self.url = open(url_file).read().strip()
        self.base = self.url.split("/?")[0]
        self.token = self.url.split("token=")[1]
        if self.token in announced:
            raise Failure(f"rtweb wrote its token into its output: {announced!r}")

    def reconstruct(self, k, send=None):
        """One reconstruction; send(views) sends the set, else rtctl does."""
        done = self.log_count("surfacebuilder", "3D shape RTC process was successful")
        # ShapeRecovery reads the file number when its run begins, and the middleware's in port
        # hands a value over only while its connection exists: held past the run's beginning.
        number_sent = subprocess.Popen([os.path.join(self.bin, "rtctl"), "-n", self.naming, "inject",
                                        "ShapeRecovery0:Traject_FileNo", "--short", str(k), "--hold", "6"])
        views = [os.path.join(self.scene, f"view_{k + i:02d}.png") for i in range(3)]
        if send:
            send(views)
        else:
            self.rtctl("inject", "CaptureDirector0:ImgIn_Camera", "--images", *views)
        wait_for(f"the surface of reconstruction {k}",
                 lambda: self.log_count("surfacebuilder", "3D shape RTC process was successful") > done, 120)
        if number_sent.wait(timeout=60) != 0:
            raise Failure(f"rtctl inject of the file number {k} failed")
        keep = os.path.join(self.out, f"reconstruction{k}")
        os.makedirs(keep)
        for file in glob.glob(os.path.join(self.run, "shaperecovery", f"TrajectData{k:02d}?.ijmnxyz")) + \
                glob.glob(os.path.join(self.run, "shaperecovery", f"factorization{k:02d}.obj")):
            shutil.copy(file, keep)

    def map_chain(self):
        m = os.path.join(self.out, "map")
        os.makedirs(m)
        r0, r1 = os.path.join(self.out, "reconstruction0"), os.path.join(self.out, "reconstruction1")
        self.rtctl("inject", "PointPairer0:SaveFilePath", "--string", f"{m}/map.findpoint")
        self.rtctl("inject", "PointPairer0:TrajectPath", "--strings", f"{r0}/TrajectData00C.ijmnxyz",
                   f"{r0}/TrajectData00R.ijmnxyz", f"{r1}/TrajectData01L.ijmnxyz", f"{r1}/TrajectData01C.ijmnxyz")
        wait_for("the corresponding points", lambda: self.log_count("pointpairer", "PointPairer RTC process was successful"), 60)
        self.rtctl("inject", "WarpFitter0:SaveAffineFilename", "--string", f"{m}/map.calcresult")
        self.rtctl("inject", "WarpFitter0:CorrespondencePointData", "--string", f"{m}/map.findpoint")
        wait_for("the coefficients", lambda: self.log_count("warpfitter", "WarpFitter RTC process was successful"), 60)
        self.rtctl("inject", "GridExporter0:CalcFilePath", "--strings", f"{m}/map.calcresult")
        self.rtctl("inject", "GridExporter0:ObjFilePath", "--strings", f"{r0}/factorization00.obj", f"{r1}/factorization01.obj")
        self.rtctl("inject", "GridExporter0:ImgFilePath", "--strings", os.path.join(self.scene, "view_01.png"),
                   os.path.join(self.scene, "view_02.png"))
        wait_for("the VRML map", lambda: self.log_count("gridexporter", "GridExporter RTC process was successful"), 60)


def profile_connections(path):
    """The connections of a system profile as sets of two port names ("Inst.port")."""
    rts = "{http://www.openrtp.org/namespaces/rts}"
    document = ElementTree.parse(path).getroot()
    found = []
    for kind, ends in (("DataPortConnectors", ("sourceDataPort", "targetDataPort")),
                       ("ServicePortConnectors", ("sourceServicePort", "targetServicePort"))):
        for connector in document.iter(rts + kind):
            source = connector.find(rts + ends[0]).get(rts + "portName")
            target = connector.find(rts + ends[1]).get(rts + "portName")
            found.append((source, target))
    return found


def open_browser(artifacts):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as error:
        return None, f"python3-selenium is missing ({error})"
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    arguments = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="rtweb-chromium-", dir=artifacts),
                 "--window-size=1700,1000",
                 # WebGL on the software rasterizer, as there is no GPU.
                 "--use-angle=swiftshader", "--enable-unsafe-swiftshader"]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")
    for argument in arguments:
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                                  options=options)
    except Exception as error:
        return None, f"Chromium does not start: {str(error).splitlines()[0] if str(error) else error!r}"
    return driver, None


def blank_fraction(png):
    """The share of pixels of a screenshot that are the 3D view's background, and the number of colours."""
    from PIL import Image
    image = Image.open(io.BytesIO(png)).convert("RGB")
    pixels = list(image.getdata())
    background = sum(1 for p in pixels if all(abs(a - b) <= 3 for a, b in zip(p, VIEW_BACKGROUND)))
    return background / len(pixels), len(set(pixels))


class EditorTest:
    def __init__(self, system, driver, artifacts, profile):
        self.system, self.driver, self.artifacts, self.profile = system, driver, artifacts, profile

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def shot(self, name):
        path = os.path.join(self.artifacts, name)
        self.driver.save_screenshot(path)
        print(f"screenshot {path}")

    def post(self, path, body, token=True):
        request = urllib.request.Request(self.system.base + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"Content-Type": "application/json",
                                                  **({"X-Rtweb-Token": self.system.token} if token else {})})
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, json.loads(answer.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())

    def boxes(self):
        return self.js("return [...document.querySelectorAll('#components g.box')].map(g => "
                       "({name: g.dataset.name, state: g.dataset.state, fill: getComputedStyle(g.querySelector('rect.body')).fill}))")

    def drawn_connections(self):
        return self.js("return [...document.querySelectorAll('#connections g[data-connection]')]"
                       ".filter(g => g.dataset.connection).map(g => g.dataset.ends)")

    def has_connection(self, source, target):
        return f"{source} {target}" in self.drawn_connections() or f"{target} {source}" in self.drawn_connections()

    def pointer(self):
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        return ActionBuilder(self.driver)

    def centre_of(self, selector):
        return self.js("const e = document.querySelector(arguments[0]);"
                       "e.scrollIntoView({block: 'nearest', inline: 'nearest'});"
                       "const r = e.getBoundingClientRect();"
                       "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]", selector)

    def click_button(self, selector):
        """Clicks the element as the page has it now: one the page drew again between being
        found and clicked is found again."""
        self.on_element(selector, lambda element: element.click(), f"{selector} clicked")

    def type_into(self, selector, text):
        self.on_element(selector, lambda element: element.send_keys(text), f"{selector} typed into")

    def on_element(self, selector, act, what, timeout=10):
        from selenium.common.exceptions import StaleElementReferenceException

        def act_once():
            try:
                act(self.driver.find_element("css selector", selector))
            except StaleElementReferenceException:
                return False
            return True
        wait_for(what, act_once, timeout, 0.05)

    def run(self):
        s = self.system
        self.driver.get(s.url)
        wait_for("nine boxes", lambda: len(self.boxes()) == 9, 20)

        # The profile, opened and loaded through the page.
        self.click_button("#tabs button[data-tab=profile]")
        name = os.path.basename(self.profile)
        wait_for("the profile in the list", lambda: name in self.js(
            "return [...document.querySelectorAll('#profile-list option')].map(o => o.value)"), 10)
        self.js("document.getElementById('profile-list').value = arguments[0]", name)
        self.click_button("#profile-open")
        wait_for("the profile open", lambda: self.js("return document.getElementById('profile-name').textContent") == name, 10)
        self.click_button("button[data-profile=load]")
        wanted = profile_connections(self.profile)
        wait_for("every connection of the profile drawn", lambda: all(self.has_connection(a, b) for a, b in wanted), 30)
        names = sorted(box["name"] for box in self.boxes())
        if names != sorted(INSTANCES.values()):
            raise Failure(f"boxes drawn: {names}")
        print(f"drawn: 9 components and the {len(wanted)} connections of {name}")
        self.click_button("button[data-profile=check]")
        wait_for("a clean check", lambda: "matches the profile" in self.js("return document.getElementById('profile-report').textContent"), 30)
        self.shot("editor-loaded.png")
        self.check_layout_and_view()

        # A connection removed through the page, then drawn again with the mouse.
        source, target = "ShapeRecovery0.ImgOut", "SurfaceBuilder0.ImgIn"
        self.click_connection(source, target)
        self.click_button("#connection-remove")
        wait_for("the connection gone from the drawing", lambda: not self.has_connection(source, target), 10)
        system = json.loads(urllib.request.urlopen(s.base + "/api/system").read())
        self.click_button("#tabs button[data-tab=profile]")
        self.click_button("button[data-profile=check]")
        wait_for("the missing connection drawn", lambda: self.js(
            "return document.querySelectorAll('#connections g.missing').length") == 1, 30)
        self.shot("editor-check-missing.png")
        self.drag_connect(source, target)
        wait_for("the connection drawn again", lambda: self.has_connection(source, target), 10)
        print(f"removed and drew again {source} -> {target}")

        # Its connector properties edited on the connection: made again as "new", under the
        # same name and id.
        before = wait_for("the connection in the system", lambda: self.connection_between(source, target), 10)
        self.click_connection(source, target)
        self.js("document.getElementById('connection-subscription').value = 'new';"
                "document.getElementById('connection-apply').click()")
        after = wait_for("the connection made again as new", lambda: (lambda c: c if c and c["properties"].get(
            "dataport.subscription_type") == "new" else None)(self.connection_between(source, target)), 20)
        if (after["id"], after["name"]) != (before["id"], before["name"]):
            raise Failure(f"the connection came back as {after['name']} {after['id']}, not {before['name']} {before['id']}")
        print(f"connector of {source} -> {target} made again as new, still {after['name']} ({after['id']})")

        # A refused connection (the ports' data types differ): the event log gives the reason.
        self.drag_connect("CaptureDirector0.ImgOut_2dcdp1", "ShapeRecovery0.Traject_FileNo")
        refusal = wait_for("the refusal in the event log", lambda: self.js(
            "return [...document.querySelectorAll('#event-lines .entry.error .text')].map(e => e.textContent)"
            ".find(t => t.includes('CaptureDirector0.ImgOut_2dcdp1 -> ShapeRecovery0.Traject_FileNo')) || ''"), 20)
        if "data type" not in refusal and "type" not in refusal.split(": ", 1)[-1]:
            raise Failure(f"the event log names no reason for the refused connection: {refusal!r}")
        print(f"event log: {refusal}")

        # A box moved by its title: the place goes into the layout entries of a saved profile.
        title = self.centre_of("g.box[data-name='PointPairer0'] text.title")
        before = self.js("return window.systemEditor.state.layout[arguments[0]] || null", self.path_of("PointPairer0"))
        action = self.pointer()
        action.pointer_action.move_to_location(*title).pointer_down()
        action.pointer_action.move_to_location(title[0] + 40, title[1] + 60)
        action.pointer_action.move_to_location(title[0] + 80, title[1] + 120).pointer_up()
        action.perform()
        def new_place():
            kept = json.loads(urllib.request.urlopen(s.base + "/api/layout").read()).get(self.path_of("PointPairer0"))
            return kept if kept and kept != before else None
        place = wait_for("the new place kept by rtweb", new_place, 10)
        # The drawing may be shown smaller than its own size: the drag, in its units.
        scale = self.js("return document.getElementById('drawing').getScreenCTM().a")
        moved = (place["x"] - before["x"], place["y"] - before["y"]) if before else None
        if before and (abs(moved[0] - 80 / scale) > 1.5 or abs(moved[1] - 120 / scale) > 1.5):
            raise Failure(f"the box moved from {before} to {place}, not by (80, 120) at the scale {scale:.3f}")
        self.click_button("#tabs button[data-tab=profile]")
        self.type_into("#save-name", "saved.xml")
        self.click_button("#profile-save")
        saved = os.path.join(os.path.dirname(self.profile), "saved.xml")
        wait_for("the saved profile", lambda: os.path.exists(saved), 20)
        location = self.saved_location(saved, "PointPairer0")
        if location != (place["x"], place["y"]):
            raise Failure(f"the saved profile places PointPairer0 at {location}, the page at {place}")
        print(f"moved PointPairer0 to {place['x']},{place['y']}: saved in saved.xml's layout entry")
        # The saved profile uploaded from a file, as from another machine: it opens and checks clean.
        self.type_into("#profile-file", saved)
        self.click_button("#profile-upload")
        wait_for("the uploaded profile open", lambda: self.js(
            "return document.getElementById('profile-name').textContent") == "saved.xml (uploaded)", 10)
        self.click_button("button[data-profile=check]")
        wait_for("the uploaded profile checked clean", lambda: "matches the profile" in self.js(
            "return document.getElementById('profile-report').textContent"), 30)
        self.check_drift_drawn()

        # Configuration edited in the inspector with the components' own widgets, read back
        # with rtctl, and set back.
        self.select_component("SurfaceDisplay0")
        slider = wait_for("the slider of Back_Color_Green", lambda: self.js(
            "const s = document.querySelector('#config-values input[type=range][data-key=Back_Color_Green]');"
            "return s && [s.min, s.max, s.step]"), 10)
        if slider != ["0", "255", "1"]:
            raise Failure(f"the slider of Back_Color_Green runs over {slider}, not 0 to 255 by 1")
        for value in ("12", "0"):
            self.js("const s = document.querySelector('#config-values input[data-key=Back_Color_Green]');"
                    "s.value = arguments[0]; s.dispatchEvent(new Event('input'));"
                    "document.querySelector('#config-values button[data-set-key=Back_Color_Green]').click()", value)
            wait_for(f"Back_Color_Green {value} in the component", lambda: s.rtctl(
                "conf", "SurfaceDisplay0.rtc", "get", "Back_Color_Green").stdout.strip() == value, 10)
            wait_for(f"Back_Color_Green {value} on the page", lambda: self.js(
                "const c = window.systemEditor.state.system.components.find(c => c.name === 'SurfaceDisplay0');"
                "const set = c.configuration.sets.find(s => s.id === c.configuration.active);"
                "return set.values.find(v => v.name === 'Back_Color_Green').value") == value, 10)
        print("configuration: Back_Color_Green of SurfaceDisplay0 set to 12 and back with its slider")
        self.select_component("PairMatcher0")
        radios = wait_for("the radio buttons of Identifying_id", lambda: self.js(
            "return [...document.querySelectorAll('#config-values input[type=radio][name=config-Identifying_id]')]"
            ".map(r => r.value + (r.checked ? '*' : ''))"), 10)
        if radios != ["0*", "1"]:
            raise Failure(f"the radio buttons of Identifying_id are {radios}")
        self.shot("editor-configuration-widgets.png")
        # A value outside the constraint: the server refuses it and the page shows the reason.
        self.select_component("CaptureDirector0")
        def type_refused():
            field = self.driver.find_element("css selector", "#config-values input[type=number][data-key=Cut_Size_Adj]")
            field.clear()
            field.send_keys("1.5\n")
            return True
        wait_for("the spin box of Cut_Size_Adj typed into", type_refused, 10)
        reason = wait_for("the refusal beside Cut_Size_Adj", lambda: self.js(
            "return document.querySelector('.config-refusal[data-key=Cut_Size_Adj]')?.textContent"), 10)
        if 'Cut_Size_Adj: "1.5" is greater than 1 (0.1<=x<=1.0)' not in reason:
            raise Failure(f"the refusal of Cut_Size_Adj 1.5 reads {reason!r}")
        value = s.rtctl("conf", "CaptureDirector0.rtc", "get", "Cut_Size_Adj").stdout.strip()
        if value != "1.0":
            raise Failure(f"the refused value reached CaptureDirector0: Cut_Size_Adj {value}")
        self.shot("editor-configuration-refused.png")
        print(f"configuration: Cut_Size_Adj 1.5 refused, the page says {reason!r}")

        # Refusals: no token, malformed JSON, an unknown component; the server keeps serving.
        status, answer = self.post("/api/lifecycle", {"action": "act", "components": ["CaptureDirector0"]}, token=False)
        if status != 403:
            raise Failure(f"a POST without the token answered {status} {answer}")
        status, answer = self.post("/api/lifecycle", {"action": "act", "components": ["NoSuchComponent0"]})
        if status != 409 or "NoSuchComponent0" not in answer.get("error", ""):
            raise Failure(f"an unknown component answered {status} {answer}")
        request = urllib.request.Request(s.base + "/api/connect", data=b"{not json", method="POST",
                                         headers={"X-Rtweb-Token": s.token})
        try:
            urllib.request.urlopen(request, timeout=10)
            raise Failure("malformed JSON was taken")
        except urllib.error.HTTPError as error:
            if error.code != 400:
                raise Failure(f"malformed JSON answered {error.code}")
        try:
            urllib.request.urlopen(s.base + "/api/log", timeout=10)
            raise Failure("the event log was read without the token")
        except urllib.error.HTTPError as error:
            if error.code != 403:
                raise Failure(f"the event log without the token answered {error.code}")
        for path in ("/files/app/../../../../etc/passwd", "/files/app/%2e%2e/%2e%2e/etc/passwd", "/files/nowhere/x"):
            try:
                urllib.request.urlopen(s.base + path, timeout=10)
                raise Failure(f"{path} was served")
            except urllib.error.HTTPError as error:
                if error.code not in (400, 404):
                    raise Failure(f"{path} answered {error.code}")

        # The whole system activated: every box turns from blue to green.
        fills = {box["fill"] for box in self.boxes()}
        if fills != {BLUE}:
            raise Failure(f"before activation the boxes are {fills}")
        self.click_button("button[data-system=act]")
        wait_for("every box green", lambda: {(b["state"], b["fill"]) for b in self.boxes()} == {("Active", GREEN)}, 60)
        self.shot("editor-active.png")
        print("activated: every box green")
        # The state changes and the components' own lines in the event log, by component.
        wait_for("PairMatcher0's activation line in the event log", lambda: self.js(
            "return [...document.querySelectorAll('#event-lines .entry.output')].some(e => e.dataset.source === 'PairMatcher0'"
            " && e.querySelector('.text').textContent === 'onActivated execution')"), 20)
        wait_for("PairMatcher0's state change in the event log", lambda: self.js(
            "return [...document.querySelectorAll('#event-lines .entry.state')].some(e => e.dataset.source === 'PairMatcher0'"
            " && e.querySelector('.text').textContent === 'Inactive -> Active')"), 20)
        self.js("const f = document.getElementById('event-filter'); f.value = 'PairMatcher0'; f.dispatchEvent(new Event('change'))")
        shown = self.js("return [...document.querySelectorAll('#event-lines .entry')].filter(e => !e.hidden).map(e => e.dataset.source)")
        if not shown or set(shown) != {"PairMatcher0"}:
            raise Failure(f"the event log filtered by PairMatcher0 shows {sorted(set(shown))}")
        self.shot("editor-events.png")
        self.js("const f = document.getElementById('event-filter'); f.value = ''; f.dispatchEvent(new Event('change'))")
        print("event log: PairMatcher0's own line and its state change, filtered by component")
        # The profile's own order: stop turns every box blue; the operator panel starts the
        # system from the profile, green again.
        self.click_button("#tabs button[data-tab=profile]")
        self.click_button("button[data-profile=stop]")
        wait_for("every box blue after stop", lambda: {(b["state"], b["fill"]) for b in self.boxes()} == {("Inactive", BLUE)}, 60)
        self.click_button("#tabs button[data-tab=operator]")
        wait_for("the profile in the operator's list", lambda: name in self.js(
            "return [...document.querySelectorAll('#operator-profile option')].map(o => o.value)"), 10)
        self.js("document.getElementById('operator-profile').value = arguments[0]", name)
        self.click_button("#operator-start")
        wait_for("every box green after the operator's start", lambda: {(b["state"], b["fill"]) for b in self.boxes()} == {("Active", GREEN)}, 60)
        print("profile stop, operator start: blue, then green again")

        # A reconstruction of a set the operator panel sends, and its surface in 3D.
        self.click_button("#tabs button[data-tab=data]")
        self.js("window.systemEditor.state.tapPort = arguments[0]", self.port_path("SurfaceBuilder0", "Storage_dir_path"))
        self.click_button("#tap-start")
        def send_by_panel(views):
            self.click_button("#tabs button[data-tab=operator]")
            self.type_into("#operator-images", "\n".join(views))
            self.click_button("#operator-send")
        s.reconstruct(0, send_by_panel)
        rate = wait_for("sets/s on the operator panel", lambda: self.js(
            "const r = document.getElementById('operator-rate'), n = document.getElementById('operator-sets');"
            "return Number(n.dataset.sets) >= 1 && Number(r.dataset.rate) > 0 && r.textContent"), 20)
        wait_for("the last shape on the operator panel", lambda: "3d_shape.ftv" in self.js(
            "return document.getElementById('operator-shape-source').textContent"), 20)
        self.check_view("#operator-shape", "the operator's last shape", "editor-operator-shape.png")
        self.shot("editor-operator.png")
        latency = self.js("return document.getElementById('operator-latency').textContent")
        print(f"operator: a set sent, {rate}, latency {latency}")
        wait_for("the tapped storage path", lambda: "3d_shape" in self.js(
            "return document.getElementById('tap-values').textContent"), 20)
        self.click_button("#tabs button[data-tab=results]")
        # The storage folder SurfaceBuilder reported lies inside the folder named on rtweb's
        # command line: it is served.
        wait_for("the surface shown", lambda: "3d_shape.ftv" in self.js(
            "return window.systemEditor.views().shapeView?.shown || ''"), 20)
        with open(os.path.join(s.out, "rtweb.out.log")) as log:
            if not any(line.startswith("rtweb: serving the reported output folder " + s.run) for line in log):
                raise Failure("rtweb did not serve the storage folder SurfaceBuilder reported")
        self.check_view("#shape-view", "the depth surface", "editor-surface.png")
        self.click_button("input[name=shape][value=mesh]")
        wait_for("the OBJ mesh shown", lambda: ".obj" in self.js(
            "return window.systemEditor.views().shapeView.shown"), 20)
        self.check_view("#shape-view", "the OBJ mesh", "editor-mesh.png")
        self.click_button("input[name=shape][value=surface]")

        # The map of two reconstructions: both sections in one view, each textured. During
        # the second reconstruction the images ShapeRecovery sends are tapped.
        self.click_button("#tabs button[data-tab=data]")
        self.js("window.systemEditor.state.tapPort = arguments[0]", self.port_path("ShapeRecovery0", "ImgOut"))
        self.click_button("#tap-start")
        s.reconstruct(1)
        wait_for("the tapped images shown as pictures", lambda: self.js(
            "return [...document.querySelectorAll('#tap-values img')].filter(i => i.naturalWidth > 0).length") >= 2, 20)
        print("tap: the images of ShapeRecovery0.ImgOut shown as pictures")
        self.click_button("#tap-stop")
        self.click_button("#tabs button[data-tab=results]")
        s.map_chain()
        self.js("document.getElementById('map-view').scrollIntoView()")
        wait_for("both map sections loaded", lambda: self.js(
            "const v = window.systemEditor.views().mapView; if (!v) return false;"
            "let textured = 0; v.content.traverse(n => { if (n.isMesh && n.material?.map?.image?.width > 0) textured++; });"
            "return v.content.children.length === 2 && textured >= 2"), 30)
        self.check_view("#map-view", "the map", "editor-map.png")
        self.js("document.getElementById('tab-results').scrollTop = 0")
        self.shot("editor-results.png")
        print("results: the surface and both map sections shown")

        # A program killed: its box turns grey; then the naming service goes: the page says
        # so and the server keeps answering.
        killed = dict(s.processes)["gridexporter"]
        killed.kill()
        killed.wait()
        wait_for("the killed program's box grey", lambda: any(
            b["name"] == "GridExporter0" and b["state"] == "Unreachable" and b["fill"] == GREY for b in self.boxes()), 20)
        self.shot("editor-unreachable.png")
        naming = dict(s.processes)["omniNames"]
        naming.terminate()
        naming.wait()
        wait_for("the page naming the lost naming service", lambda: "naming service" in self.js(
            "return document.getElementById('message').hidden ? '' : document.getElementById('message-text').textContent"), 20)
        if json.loads(urllib.request.urlopen(s.base + "/api/system").read()).get("error") is None:
            raise Failure("the system answered without naming the lost naming service")
        wait_for("the lost naming service in the event log", lambda: self.js(
            "return [...document.querySelectorAll('#event-lines .entry.error')].some(e => e.dataset.source === 'rtweb'"
            " && e.textContent.includes('naming service'))"), 20)
        print("a killed program drawn grey; the lost naming service named on the page")

        # The connection and the configuration value refused on purpose are the failed requests
        # the browser may report.
        expected = ("/api/connect", "/api/configuration ")
        severe = [entry for entry in self.driver.get_log("browser")
                  if entry["level"] == "SEVERE" and "favicon" not in entry["message"]
                  and not (any(path in entry["message"] for path in expected) and "409" in entry["message"])]
        if severe:
            raise Failure(f"the page logged errors: {severe[:3]}")

    def check_drift_drawn(self):
        """Drift made behind the page's back, then checked: the component whose value differs
        is marked and the connection the profile lacks is drawn as extra; both undone after."""
        s = self.system
        green = s.rtctl("conf", "SurfaceDisplay0.rtc", "get", "Back_Color_Green").stdout.strip()
        s.rtctl("conf", "SurfaceDisplay0.rtc", "set", "Back_Color_Green", "12")
        s.rtctl("con", "ShapeRecovery0.rtc:TrajectPath", "PointPairer0.rtc:TrajectPath")
        wait_for("the extra connection on the page", lambda: self.connection_between(
            "ShapeRecovery0.TrajectPath", "PointPairer0.TrajectPath"), 20)
        self.click_button("button[data-profile=check]")
        drawn = wait_for("the drift drawn", lambda: (lambda d: d if d["differs"] and d["extra"] else None)(self.js(
            "return {differs: [...document.querySelectorAll('#components g.box.differs')].map(b => b.dataset.name),"
            " extra: [...document.querySelectorAll('#connections g.extra')].map(g => g.dataset.ends)}")), 30)
        if drawn["differs"] != ["SurfaceDisplay0"] or drawn["extra"] != ["ShapeRecovery0.TrajectPath PointPairer0.TrajectPath"]:
            raise Failure(f"the check drew {drawn}, not SurfaceDisplay0 differing and the TrajectPath connection extra")
        self.shot("editor-check-drift.png")
        s.rtctl("discon", "ShapeRecovery0.rtc:TrajectPath", "PointPairer0.rtc:TrajectPath")
        s.rtctl("conf", "SurfaceDisplay0.rtc", "set", "Back_Color_Green", green)
        self.click_button("button[data-profile=check]")
        wait_for("the drift undone", lambda: "matches the profile" in self.js(
            "return document.getElementById('profile-report').textContent") and not self.js(
            "return document.querySelectorAll('#components g.box.differs, #connections g.extra').length"), 30)
        print("check: SurfaceDisplay0's changed value and an extra connection drawn, then undone")

    def check_layout_and_view(self):
        """Arranged automatically: the live chain left to right and the map chain apart;
        the wheel zooms, dragging the background pans and Fit shows every box again."""
        self.click_button("#view-arrange")
        def arranged():
            kept = json.loads(urllib.request.urlopen(self.system.base + "/api/layout").read())
            page = self.js("return window.systemEditor.state.layout")
            return all(kept.get(self.path_of(n)) == page.get(self.path_of(n)) for n in INSTANCES.values()) and kept
        arranged_places = wait_for("the automatic places kept by rtweb", arranged, 10)
        places = {n: arranged_places[self.path_of(n)] for n in INSTANCES.values()}
        profiled = {n: self.saved_location(self.profile, n) for n in INSTANCES.values()}
        if all((p["x"], p["y"]) == profiled[n] for n, p in places.items()):
            raise Failure("Arrange left every box where the profile placed it")
        rects = self.js("const r = {}; for (const g of document.querySelectorAll('#components g.box')) {"
                        " const b = g.querySelector('rect.body').getBoundingClientRect();"
                        " r[g.dataset.name] = [b.left, b.top, b.right, b.bottom]; } return r")
        def bounds(names):
            boxes = [rects[n] for n in names]
            return [min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes)]
        live_chain = ["CaptureDirector0", "PairMatcher0", "ShapeRecovery0", "SurfaceBuilder0", "SurfaceDisplay0"]
        live, mapped = bounds(live_chain + ["PairMatcher20"]), bounds(["PointPairer0", "WarpFitter0", "GridExporter0"])
        if live[0] < mapped[2] and mapped[0] < live[2] and live[1] < mapped[3] and mapped[1] < live[3]:
            raise Failure(f"the chains overlap: live {live}, map {mapped}")
        lefts = [rects[n][0] for n in live_chain]
        if lefts != sorted(lefts) or len(set(lefts)) != len(lefts):
            raise Failure(f"the live chain is not laid out left to right: {dict(zip(live_chain, lefts))}")
        svg = self.js("const r = document.getElementById('drawing').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]")
        if any(r[0] < svg[0] - 1 or r[1] < svg[1] - 1 or r[2] > svg[2] + 1 or r[3] > svg[3] + 1 for r in rects.values()):
            raise Failure(f"after Arrange not every box is in sight: {rects} in {svg}")
        print(f"layout: live chain {[round(v) for v in live]} left to right, map chain apart {[round(v) for v in mapped]}")

        scale = lambda: float(self.js("return document.getElementById('drawing').dataset.scale"))
        view_box = lambda: [float(v) for v in self.js("return document.getElementById('drawing').getAttribute('viewBox')").split()]
        fitted = scale()
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
        ActionChains(self.driver).scroll_from_origin(ScrollOrigin.from_element(
            self.driver.find_element("css selector", "#drawing")), 0, -300).perform()
        zoomed = wait_for("the drawing zoomed in by the wheel", lambda: scale() > fitted * 1.2 and scale(), 10)
        # A point of the background, away from every box and connection.
        empty = self.js("const svg = document.getElementById('drawing'), r = svg.getBoundingClientRect();"
                        "for (let y = r.top + 40; y < r.bottom - 40; y += 20) for (let x = r.left + 40; x < r.right - 40; x += 20)"
                        " if (document.elementFromPoint(x, y) === svg) return [Math.round(x), Math.round(y)]; return null")
        if not empty:
            raise Failure("no empty background to drag")
        before = view_box()
        action = self.pointer()
        action.pointer_action.move_to_location(*empty).pointer_down()
        action.pointer_action.move_to_location(empty[0] + 60, empty[1] + 30)
        action.pointer_action.move_to_location(empty[0] + 120, empty[1] + 60).pointer_up()
        action.perform()
        panned = view_box()
        if abs((before[0] - panned[0]) * zoomed - 120) > 2 or abs((before[1] - panned[1]) * zoomed - 60) > 2:
            raise Failure(f"dragging the background by (120, 60) moved the view from {before} to {panned}")
        self.click_button("#view-fit")
        wait_for("Fit back to every box", lambda: abs(scale() - fitted) < 1e-3, 10)
        print(f"view: zoomed from {fitted:.3f} to {zoomed:.3f}, panned, and fitted again")

    def connection_between(self, source, target):
        system = json.loads(urllib.request.urlopen(self.system.base + "/api/system").read())
        names = {c["path"]: c["name"] for c in system["components"]}
        for connection in system["connections"]:
            ends = {f"{names[connection[side]['component']]}.{connection[side]['port']}" for side in ("from", "to")}
            if ends == {source, target}:
                return connection
        return None

    def click_connection(self, source, target):
        point = self.js("const g = [...document.querySelectorAll('#connections g')].find(g => g.dataset.ends === arguments[0]);"
                        "const path = g.querySelector('path.connection-hit');"
                        "const p = path.getPointAtLength(path.getTotalLength() / 2);"
                        "const m = path.getScreenCTM(); return [Math.round(p.x * m.a + m.e), Math.round(p.y * m.d + m.f)]",
                        f"{source} {target}")
        action = self.pointer()
        action.pointer_action.move_to_location(*point).click()
        action.perform()
        wait_for("the connection selected", lambda: self.driver.find_element("css selector", "#connection-remove"), 5)

    def drag_connect(self, source, target):
        """Drags from one port to another and confirms the connect dialog."""
        start = self.centre_of(f"rect[data-port-name='{source}']")
        end = self.centre_of(f"rect[data-port-name='{target}']")
        action = self.pointer()
        action.pointer_action.move_to_location(*start).pointer_down()
        action.pointer_action.move_to_location((start[0] + end[0]) // 2, (start[1] + end[1]) // 2 + 30)
        action.pointer_action.move_to_location(*end).pointer_up()
        action.perform()
        wait_for("the connect dialog", lambda: self.js("return document.getElementById('connect-dialog').open"), 5)
        self.click_button("#connect-ok")

    def path_of(self, instance):
        return self.js("return window.systemEditor.state.system.components.find(c => c.name === arguments[0]).path", instance)

    def select_component(self, instance):
        title = self.centre_of(f"g.box[data-name='{instance}'] text.title")
        action = self.pointer()
        action.pointer_action.move_to_location(*title).click()
        action.perform()
        wait_for(f"{instance} in the inspector", lambda: self.js(
            "return document.querySelector('#inspector h2')?.textContent") == instance, 10)

    @staticmethod
    def saved_location(path, instance):
        rts, ext = "{http://www.openrtp.org/namespaces/rts}", "{http://www.openrtp.org/namespaces/rts_ext}"
        for component in ElementTree.parse(path).getroot().iter(rts + "Components"):
            if component.get(rts + "instanceName") == instance:
                location = component.find(ext + "Location")
                return int(location.get(ext + "x")), int(location.get(ext + "y"))
        return None

    def port_path(self, instance, port):
        return self.js("const c = window.systemEditor.state.system.components.find(c => c.name === arguments[0]);"
                       "return c.path + ':' + arguments[1]", instance, port)

    def check_view(self, selector, what, name):
        def drawn():
            element = self.driver.find_element("css selector", selector + " canvas")
            background, colours = blank_fraction(element.screenshot_as_png)
            # A blank view is the background alone; what is drawn covers a part with many colours.
            return (background < 0.95 and colours > 100) and (background, colours)
        background, colours = wait_for(f"{what} drawn (not blank)", drawn, 20, 0.5)
        print(f"{what}: {100 * (1 - background):.0f} % of the view drawn, {colours} colours")
        picture = wait_for(f"a picture of {what}", lambda: self.driver.find_element("css selector", selector).screenshot_as_png, 10)
        with open(os.path.join(self.artifacts, name), "wb") as file:
            file.write(picture)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--profile", help="the system profile to load (default: the one in systems/)")
    args = parser.parse_args()
    artifacts = os.path.abspath(args.artifacts)
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    profile = args.profile or next(iter(sorted(glob.glob(os.path.join(args.source, "systems", "*.xml")))), None)
    if not profile:
        print("FAILED: no system profile in systems/")
        return 1

    driver, why = open_browser(artifacts)
    if not driver:
        print(f"SKIPPED: {why}")
        return SKIPPED
    # The page saves into the profiles folder: a copy of it, never the repository's.
    profiles = os.path.join(artifacts, "systems")
    os.makedirs(profiles)
    profile = shutil.copy(profile, profiles)
    system = System(args.source, os.path.abspath(args.bin), artifacts)

    def checks():
        system.bring_up(profiles)
        EditorTest(system, driver, artifacts, profile).run()
    return run_checks(driver, artifacts, "the system editor in Chromium", checks, system.stop_all)


if __name__ == "__main__":
    sys.exit(main())
