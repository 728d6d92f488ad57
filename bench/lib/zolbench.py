# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the real zol binary under a private X server and measures it from outside.

Used by bench/run-whole-program and bench/run-soak. Everything here reads the running program
the way a user's machine would see it: CPU and memory from /proc, the port open from
/proc/PID/fd, windows and captions from X events (zol-xwatch), the bytes received through a
pseudo-terminal that zol-feeder plays, and the log through zol's own Save As dialog.

Times are seconds of CLOCK_MONOTONIC throughout (time.monotonic() here, clock_gettime in the
helpers), so events of all processes compare directly.
"""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

TEXT_LIMIT = 0xFFFFF
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
MAIN_WINDOW = re.compile(r" - zol$")
PORT_CAPTION = "COM1 115,2KBaud"


class BenchError(RuntimeError):
    pass


# ----------------------------------------------------------------------------------------------
# /proc


def cpu_seconds(pid):
    """User plus system CPU of a process (all its threads), from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # After the command name: state is field 3, utime 14 and stime 15 (1-based).
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def task_switches(pid):
    """Voluntary context switches of each of the process's threads, by thread id: each is a
    sleep the thread woke from, whatever woke it (a timer, a descriptor, another thread)."""
    counts = {}
    folder = f"/proc/{pid}/task"
    for task in os.listdir(folder):
        try:
            with open(os.path.join(folder, task, "status")) as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        counts[task] = int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return counts


def run_seconds(pid):
    """Run time of each of the process's threads in seconds, by thread id, from schedstat."""
    times = {}
    folder = f"/proc/{pid}/task"
    for task in os.listdir(folder):
        try:
            with open(os.path.join(folder, task, "schedstat")) as stat:
                times[task] = int(stat.read().split()[0]) / 1e9
        except OSError:
            pass  # a thread that ended meanwhile
    return times


def run_seconds_between(start, end):
    """Run time from one run_seconds() reading to a later one; a thread that ended in between
    is left out, as in zolbench.wakeups_between."""
    return sum(seconds - start.get(task, 0) for task, seconds in end.items())


def wakeups_between(start, end):
    """Wake-ups from one task_switches() reading to a later one. A thread that ended in between
    (Qt's pooled threads end after 30 s idle) is left out, with the few switches it made."""
    return sum(count - start.get(task, 0) for task, count in end.items())


def memory_kib(pid):
    """VmRSS and VmHWM (the peak) of a process in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def open_devices(pid):
    """What the process's descriptors point at."""
    targets = set()
    folder = f"/proc/{pid}/fd"
    try:
        names = os.listdir(folder)
    except OSError:
        return targets
    for name in names:
        try:
            targets.add(os.readlink(os.path.join(folder, name)))
        except OSError:
            pass
    return targets


# ----------------------------------------------------------------------------------------------
# Line-oriented helpers


class EventStream:
    """Collects the event lines ("what TIME rest...") that a helper prints, in a thread."""

    def __init__(self, process, name):
        self.name = name
        self.events = []
        self._condition = threading.Condition()
        self._closed = False
        self._thread = threading.Thread(target=self._read, args=(process.stdout,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._condition:
                self.events.append(line.split(" "))
                self._condition.notify_all()
        with self._condition:
            self._closed = True
            self._condition.notify_all()

    def wait_for(self, predicate, timeout):
        """The first event for which predicate holds, waiting up to timeout; None if none."""
        deadline = time.monotonic() + timeout
        seen = 0
        with self._condition:
            while True:
                while seen < len(self.events):
                    event = self.events[seen]
                    seen += 1
                    if predicate(event):
                        return event
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._closed:
                    return None
                self._condition.wait(remaining)

    def first(self, kind, timeout):
        return self.wait_for(lambda event: event[0] == kind, timeout)

    def all(self, kind):
        with self._condition:
            return [event for event in self.events if event[0] == kind]


def stop_process(process, grace=3.0):
    """Ends a process this module started: SIGTERM, then SIGKILL after grace seconds."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def pinned(cpus):
    """A preexec_fn that pins the child to the given CPUs (None: no pinning)."""
    if not cpus:
        return None
    return lambda: os.sched_setaffinity(0, cpus)


# ----------------------------------------------------------------------------------------------
# The X server


class XSession:
    """A private Xvfb with openbox (without a window manager windows are never activated and
    typed keys are lost), pinned to cpus like zol, so that its CPU can be told apart."""

    def __init__(self, cpus, folder):
        self.cpus = cpus
        self.runtime = os.path.join(folder, "runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.xvfb = None
        self.openbox = None
        self.display = None

    def start(self):
        reader, writer = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=pinned(self.cpus))
        os.close(writer)
        number = b""
        with os.fdopen(reader, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise BenchError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        self.openbox = subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.environment(),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=pinned(self.cpus))
        self._wait_for_window_manager()

    def _wait_for_window_manager(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                   env=self.environment(), capture_output=True, text=True)
            if "window id" in probe.stdout:
                return
            time.sleep(0.02)
        raise BenchError("openbox did not start")

    def environment(self, extra=None):
        env = {key: value for key, value in os.environ.items()
               if key not in ("DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY",
                              "QT_LINUX_ACCESSIBILITY_ALWAYS_ON")}
        env["DISPLAY"] = self.display or ""
        env["XDG_RUNTIME_DIR"] = self.runtime
        env.update(extra or {})
        return env

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *arguments], env=self.environment(),
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise BenchError(f"xdotool {' '.join(arguments)} failed: {result.stderr.strip()}")
        return result.stdout

    def stop(self):
        stop_process(self.openbox)
        stop_process(self.xvfb)


# ----------------------------------------------------------------------------------------------
# The expected log


def translated(received):
    """The log's bytes for a received stream: NUL dropped, each run of CR and LF one CR LF."""
    return re.sub(rb"[\r\n]+", b"\r\n", received.replace(b"\0", b""))


def check_log(saved, expected):
    """Compares a saved log with the expected text. Up to the limit they must be equal; past
    it the log must be the expected text's newest end, cut at a line start, and no shorter
    than the limit less a few polls' worth. Returns (ok, explanation)."""
    if len(expected) <= TEXT_LIMIT:
        if saved == expected:
            return True, f"equal ({len(saved)} bytes)"
        return False, f"differs: {describe_difference(saved, expected)}"
    if len(saved) > TEXT_LIMIT:
        return False, f"{len(saved)} bytes, over the limit"
    if not expected.endswith(saved):
        return False, f"not the newest end of the text: {describe_difference(saved, expected)}"
    start = len(expected) - len(saved)
    if start > 0 and expected[start - 2:start] != b"\r\n" and b"\r\n" in saved:
        return False, "trimmed inside a line"
    if len(saved) < TEXT_LIMIT - 8 * 1024:
        return False, f"trimmed too far: {len(saved)} bytes kept"
    return True, f"newest {len(saved)} of {len(expected)} bytes, cut at a line start"


def describe_difference(saved, expected):
    common = os.path.commonprefix([saved, expected])
    at = len(common)
    return (f"{len(saved)} bytes saved, {len(expected)} expected, first difference at {at}: "
            f"saved {saved[at:at + 16]!r}, expected {expected[at:at + 16]!r}")


# ----------------------------------------------------------------------------------------------
# One run of zol


class ZolRun:
    """zol fed by zol-feeder, under one XSession, with its windows watched by zol-xwatch."""

    def __init__(self, build, session, folder, cpus, feeder_arguments, zol_arguments=(),
                 zol_environment=None):
        self.build = build
        self.zol_environment = dict(zol_environment or {})
        self.session = session
        self.folder = folder
        self.cpus = cpus
        self.feeder_arguments = list(feeder_arguments)
        self.zol_arguments = list(zol_arguments)
        self.link = os.path.join(folder, "ttyZOL1")
        self.sent_copy = os.path.join(folder, "sent.bin")
        self.save_folder = os.path.join(folder, "saved")
        os.makedirs(self.save_folder, exist_ok=True)
        self.feeder = self.xwatch = self.zol = None
        self.device = None
        self.times = {}
        self.main_window = None

    # Start-up ---------------------------------------------------------------------------------

    def start(self):
        self.feeder = subprocess.Popen(
            [os.path.join(self.build, "bench", "zol-feeder"), "--link", self.link,
             "--copy", self.sent_copy, "--wait-stdin", "--hold", *self.feeder_arguments],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.feeder_events = EventStream(self.feeder, "feeder")
        device = self.feeder_events.first("device", 10)
        if not device:
            raise BenchError("the feeder did not start")
        self.device = device[1]
        self.xwatch = subprocess.Popen([os.path.join(self.build, "bench", "zol-xwatch")],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       env=self.session.environment())
        self.window_events = EventStream(self.xwatch, "xwatch")
        if not self.window_events.first("ready", 10):
            raise BenchError("zol-xwatch did not start")
        self._start_zol()

    def _start_zol(self):
        env = self.session.environment({"ZOL_COM1": self.link, **self.zol_environment})
        self.times["exec"] = time.monotonic()
        self.zol = subprocess.Popen([os.path.join(self.build, "zol"), *self.zol_arguments],
                                    env=env, cwd=self.save_folder, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, preexec_fn=pinned(self.cpus))
        self.times["port_open"] = self._wait_for_port_open(20)
        mapped = self.window_events.wait_for(
            lambda e: e[0] == "map" and MAIN_WINDOW.search(" ".join(e[3:])), 20)
        caption = self.window_events.wait_for(
            lambda e: e[0] == "name" and " ".join(e[3:]).startswith(PORT_CAPTION), 20)
        if not mapped or not caption:
            raise BenchError("zol's main window or its port caption did not come")
        self.main_window = mapped[2]
        self.times["window_mapped"] = float(mapped[1])
        self.times["caption"] = float(caption[1])
        if self.times["port_open"] is None:
            raise BenchError("zol did not open the port")

    def _wait_for_port_open(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.zol.poll() is None:
            if self.device in open_devices(self.zol.pid):
                return time.monotonic()
            time.sleep(0.0005)
        return None

    def startup_figures(self):
        """Milliseconds from exec to the port open, the main window mapped and the caption,
        and of the open and the caption after the window appeared."""
        t = self.times
        return {
            "exec_to_open_ms": (t["port_open"] - t["exec"]) * 1e3,
            "exec_to_window_ms": (t["window_mapped"] - t["exec"]) * 1e3,
            "exec_to_caption_ms": (t["caption"] - t["exec"]) * 1e3,
            "window_to_open_ms": (t["port_open"] - t["window_mapped"]) * 1e3,
            "window_to_caption_ms": (t["caption"] - t["window_mapped"]) * 1e3,
        }

    # Measuring --------------------------------------------------------------------------------

    def sample(self):
        rss, peak = memory_kib(self.zol.pid)
        return {"time": time.monotonic(), "zol_cpu": cpu_seconds(self.zol.pid),
                "zol_switches": task_switches(self.zol.pid),
                "x_cpu": cpu_seconds(self.session.xvfb.pid), "rss_kib": rss, "hwm_kib": peak}

    def go(self):
        """Tells the feeder to start; returns the time it started."""
        self.feeder.stdin.write(b"go\n")
        self.feeder.stdin.flush()
        start = self.feeder_events.first("start", 10)
        if not start:
            raise BenchError("the feeder did not start feeding")
        return float(start[1])

    def wait_drained(self, timeout):
        """Waits for the feeder's last byte and the drain of the input queue. Returns a dict with
        the last byte's time, the bytes sent, the drain time and lag (None when it timed out)."""
        last = self.feeder_events.first("last", timeout)
        if not last:
            raise BenchError("the feeder did not finish")
        end = self.feeder_events.wait_for(lambda e: e[0] in ("drained", "drain-timeout"), 120)
        result = {"last": float(last[1]), "sent": int(last[2]), "stalls": int(last[3]),
                  "max_queue": int(last[4]), "drained": None, "lag": None}
        if end and end[0] == "drained":
            result["drained"] = float(end[1])
            result["lag"] = float(end[2])
        return result

    # The log through the Save As dialog -------------------------------------------------------

    def save_log(self, name, timeout=30):
        """Saves the log with Ctrl+S and the Save As dialog under name (in zol's folder) and
        returns the file's bytes."""
        path = os.path.join(self.save_folder, name)
        self.session.xdotool("windowactivate", "--sync", self.main_window)
        self.session.xdotool("key", "--clearmodifiers", "ctrl+s")
        dialog = self.window_events.wait_for(
            lambda e: e[0] == "map" and " ".join(e[3:]) == "Save As", timeout)
        if not dialog:
            raise BenchError("the Save As dialog did not open")
        self.session.xdotool("windowactivate", "--sync", dialog[2])
        self.session.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.session.xdotool("type", "--delay", "10", name)
        self.session.xdotool("key", "--clearmodifiers", "Return")
        retitled = self.window_events.wait_for(
            lambda e: e[0] == "name" and e[2] == self.main_window and
            " ".join(e[3:]) == f"{name} - zol", timeout)
        if not retitled or not os.path.exists(path):
            raise BenchError(f"the log was not saved as {path}")
        with open(path, "rb") as saved:
            return saved.read()

    def sent_bytes(self):
        with open(self.sent_copy, "rb") as sent:
            return sent.read()

    # Shut-down --------------------------------------------------------------------------------

    def stop(self):
        stop_process(self.zol)
        for helper in (self.xwatch, self.feeder):
            if helper is not None and helper.poll() is None:
                try:
                    helper.stdin.close()
                    helper.wait(5)
                except (OSError, subprocess.TimeoutExpired):
                    stop_process(helper)


def find_build(repository, requested):
    """The build folder: requested, $ZOL_BUILD_DIR, or <repository>/build."""
    build = requested or os.environ.get("ZOL_BUILD_DIR") or os.path.join(repository, "build")
    build = os.path.abspath(build)
    for binary in ("zol", "bench/zol-feeder", "bench/zol-xwatch"):
        if not os.access(os.path.join(build, binary), os.X_OK):
            raise BenchError(f"{os.path.join(build, binary)} is missing: build first "
                             f"(cmake --build {build})")
    for tool in ("Xvfb", "openbox", "xdotool", "xprop"):
        if not shutil.which(tool):
            raise BenchError(f"{tool} is not installed")
    return build


def parse_cpus(text):
    """"0,1" or "0-1" -> {0, 1}; "" or "none" -> None (no pinning)."""
    if not text or text == "none":
        return None
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    available = os.sched_getaffinity(0)
    if not cpus <= available:
        raise BenchError(f"CPUs {sorted(cpus - available)} are not available here")
    return cpus


def machine_description():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    load = ", ".join(f"{value:.1f}" for value in os.getloadavg())
    return (f"{os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), {model}; "
            f"load average {load}")


def make_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix, dir=os.environ.get("TMPDIR", "/tmp"))
