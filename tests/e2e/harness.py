"""Runs the real menu in a private X server with a window manager and drives it from outside.

Every case gets its own Xvfb (which picks a free display itself), its own openbox, its own temporary
folder as the menu's current directory, HOME and XDG_RUNTIME_DIR, so cases never share a lock, a
settings file or a window. Waiting is always on a condition with a deadline. At the end exactly the
processes that the case started are ended: the ones started here by their Popen, the games that the
menu started by the PIDs they reported.
"""

import argparse
import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback

SKIP_RETURN_CODE = 77
SCREEN_WIDTH = 1024
SCREEN_HEIGHT = 768
IMPORT = "/usr/bin/import"  # ImageMagick's: the first "import" on PATH may be someone else's
MENU_TITLE = "Vesker Menu"
GAME_TITLE = "Fake Vesker"
INFO_TITLE = "Information"
WARNING_TITLE = "Warning"
CRITICAL_TITLE = "Critical Error"
GAME_DIALOG_TITLE = "Vesker Menu  :  Select Path to vesker.exe ..."
LOAD_DIALOG_TITLE = "Vesker Menu  :  Locate extra vesker game files ..."

# Client-area places of the game list: 632 x 518 client, list from y 218 (518 - 300), entries 40 high.
LIST_X = 316
LIST_TOP = 218
ENTRY_HEIGHT = 40

DEFAULT_TIMEOUT = 20.0
POLL_INTERVAL = 0.05


class Skip(Exception):
    """The machine lacks something the case needs."""


class CaseFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def wait_until(condition, what, timeout=DEFAULT_TIMEOUT):
    """Polls condition() until it gives a truthy value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise CaseFailure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(POLL_INTERVAL)


def pid_state(pid):
    """The one-letter state of a process, or None when it is gone (reaped)."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    # The command name may hold blanks and parentheses: the state follows the last ')'.
    return stat[stat.rindex(b")") + 2 : stat.rindex(b")") + 3].decode()


def pid_alive(pid):
    state = pid_state(pid)
    return state is not None and state != "Z"


def write_bmp(path, width, height, rgb):
    """A 24-bit uncompressed Windows bitmap of one colour."""
    row = bytes((rgb[2], rgb[1], rgb[0])) * width
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def write_ini(path, values):
    lines = ["[VesMenu]"] + ["%s=%s" % (k, v) for k, v in values.items()]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def read_ini(path):
    values = {}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\r\n")
            if "=" in line and not line.startswith("["):
                key, value = line.split("=", 1)
                values[key.strip()] = value
    return values


class Frame:
    """A window's outer frame in X coordinates (origin top left) and in the menu's (origin bottom left)."""

    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    @property
    def bottom(self):
        return SCREEN_HEIGHT - (self.y + self.height)

    def __repr__(self):
        return "frame x=%d y=%d %dx%d (Left=%d Bottom=%d)" % (
            self.x, self.y, self.width, self.height, self.x, self.bottom)


class Image:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i : i + 3])


def parse_ppm(data):
    # P6, width, height, maxval, one whitespace byte, then the raster; comments do not occur in import's output.
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos : pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos : pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    check(fields[0] == b"P6" and fields[3] == b"255", "unexpected screenshot format %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    return Image(width, height, data[pos : pos + width * height * 3])


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("size", ctypes.c_long * 24)]


class XConnection:
    """A connection of our own for the window manager requests that xdotool and xprop cannot send (EWMH
    client messages to the root window); its windows live as long as it does."""

    CLIENT_MESSAGE = 33
    INPUT_ONLY = 2
    SUBSTRUCTURE_NOTIFY_REDIRECT = (1 << 19) | (1 << 20)

    _xlib = None

    def __init__(self, display):
        if XConnection._xlib is None:
            xlib = ctypes.CDLL("libX11.so.6")
            xlib.XOpenDisplay.restype = ctypes.c_void_p
            xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            xlib.XDefaultRootWindow.restype = ctypes.c_ulong
            xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            xlib.XInternAtom.restype = ctypes.c_ulong
            xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            xlib.XCreateWindow.restype = ctypes.c_ulong
            xlib.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint,
                                           ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
            xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.POINTER(_XEvent)]
            xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            XConnection._xlib = xlib
        self.xlib = XConnection._xlib
        self.handle = self.xlib.XOpenDisplay(display.encode())
        check(self.handle, "cannot connect to the X server %s" % display)
        self.root = self.xlib.XDefaultRootWindow(self.handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.xlib.XCloseDisplay(self.handle)

    def input_only_window(self):
        # Unmapped: the window manager never manages it, it only answers requests about it.
        window = self.xlib.XCreateWindow(self.handle, self.root, 0, 0, 1, 1, 0, 0, self.INPUT_ONLY, None, 0, None)
        self.xlib.XSync(self.handle, 0)
        return window

    def send_to_wm(self, window, message, *data):
        event = _XEvent()
        event.xclient.type = self.CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.xlib.XInternAtom(self.handle, message.encode(), 0)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = value
        self.xlib.XSendEvent(self.handle, self.root, 0, self.SUBSTRUCTURE_NOTIFY_REDIRECT, ctypes.byref(event))
        self.xlib.XSync(self.handle, 0)


class Menu:
    """One started copy of the menu."""

    def __init__(self, session, popen):
        self.session = session
        self.popen = popen

    @property
    def pid(self):
        return self.popen.pid

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise CaseFailure("menu %d still runs after %.0f s" % (self.pid, timeout))

    def running(self):
        return self.popen.poll() is None

    def window(self, timeout=DEFAULT_TIMEOUT):
        return self.session.wait_window(MENU_TITLE, pid=self.pid, timeout=timeout)

    def children(self):
        kids = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % name, "rb") as f:
                    stat = f.read()
            except OSError:
                continue
            rest = stat[stat.rindex(b")") + 2 :].split()
            if int(rest[1]) == self.pid:
                kids.append((int(name), rest[0].decode()))
        return kids


class Session:
    def __init__(self, options):
        self.options = options
        self.procs = []  # (what, Popen) in start order
        self.tmp = tempfile.mkdtemp(prefix="vesmenu-e2e-")
        self.home = self._dir("home")
        self.runtime = self._dir("run")
        os.chmod(self.runtime, 0o700)
        self.work = self._dir("work")
        self.game_dir = self._dir("game") + "/"
        self.loads = self._dir("loads") + "/"
        self.report = os.path.join(self.tmp, "games.report")
        self.game = os.path.join(self.game_dir, "vesker.exe")
        shutil.copy2(options.fake_game, self.game)
        self.display = None
        self.env = self._environment()

    def _dir(self, name):
        path = os.path.join(self.tmp, name)
        os.mkdir(path)
        return path

    def _environment(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                            "QT_QPA_PLATFORM", "DESKTOP_SESSION", "XDG_SESSION_TYPE")}
        env.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "QT_QPA_PLATFORM": "xcb",
            "VESMENU_E2E_REPORT": self.report,
            "LC_ALL": "C.UTF-8",
        })
        return env

    # ---- processes ---------------------------------------------------------------------------------

    def spawn(self, what, argv, cwd=None, env=None, **kwargs):
        log = open(os.path.join(self.tmp, "%s-%d.log" % (what, len(self.procs))), "wb")
        popen = subprocess.Popen(argv, cwd=cwd or self.work, env=env or self.env, stdin=subprocess.DEVNULL,
                                 stdout=log, stderr=subprocess.STDOUT, **kwargs)
        log.close()
        self.procs.append((what, popen))
        return popen

    def start_x(self):
        read_end, write_end = os.pipe()
        xvfb = self.spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                   "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT), "-nolisten", "tcp", "-noreset"],
                          pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            check(left > 0 and xvfb.poll() is None, "Xvfb did not report its display")
            ready, _, _ = select.select([read_end], [], [], left)
            if ready:
                chunk = os.read(read_end, 64)
                check(chunk, "Xvfb closed its display pipe")
                number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

        self.spawn("openbox", ["openbox", "--sm-disable"])
        self._wait_wm_answers()

    def _wait_wm_answers(self, timeout=DEFAULT_TIMEOUT):
        """Waits until openbox answers a request, not merely until it has claimed the screen.

        openbox names its check window before its event loop runs, and events that reach it in between
        wait unhandled until another one arrives: a window mapped in that gap stays unmanaged until
        something else wakes openbox. The request (frame extents for a window of our own) is repeated
        until answered, each copy waking openbox should an earlier one have been caught in that gap.
        """
        with XConnection(self.display) as x:
            probe = x.input_only_window()
            deadline = time.monotonic() + timeout
            while True:
                x.send_to_wm(probe, "_NET_REQUEST_FRAME_EXTENTS")
                try:
                    wait_until(lambda: "=" in self.x(["xprop", "-id", str(probe), "_NET_FRAME_EXTENTS"],
                                                     check_rc=False), "frame extents", timeout=0.5)
                    return
                except CaseFailure:
                    check(time.monotonic() < deadline, "openbox did not answer within %.0f s" % timeout)

    def start_menu(self, env=None):
        merged = dict(self.env)
        merged.update(env or {})
        popen = self.spawn("vesmenu", [self.options.vesmenu], env=merged)
        menu = Menu(self, popen)
        return menu

    def start_xmessage(self, title):
        return self.spawn("xmessage", ["xmessage", "-title", title, "-geometry", "+700+600", title])

    def stop_all(self):
        try:
            games = self.game_pids()
        except CaseFailure:
            games = []
        for pid in games:
            self._end_game(pid)
        for what, popen in reversed(self.procs):
            if popen.poll() is None:
                popen.terminate()
                try:
                    popen.wait(5)
                except subprocess.TimeoutExpired:
                    popen.kill()
                    popen.wait()

    def _end_game(self, pid):
        try:
            # Only our own copy of the game: a PID that has been reused by now belongs to someone else.
            if os.path.realpath("/proc/%d/exe" % pid) == os.path.realpath(self.game):
                os.kill(pid, signal.SIGTERM)
                try:
                    wait_until(lambda: not pid_alive(pid), "game %d to end" % pid, timeout=5)
                except CaseFailure:
                    os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
        # Games that outlived their menu are ours to reap (we are their subreaper).
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass

    # ---- the fake game's records -----------------------------------------------------------------------

    def game_starts(self):
        """[(pid, [argv bytes...])] of every start of the fake game so far, in order."""
        try:
            with open(self.report, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return []
        starts = []
        pos = 0
        while True:
            end = data.find(b"\n", pos)
            if end < 0:
                break
            head = data[pos:end].split()
            check(len(head) == 3 and head[0] == b"VESKER", "bad game record %r" % data[pos:end])
            pid, argc = int(head[1]), int(head[2])
            pos = end + 1
            argv = []
            for _ in range(argc):
                colon = data.index(b":", pos)
                length = int(data[pos:colon])
                argv.append(data[colon + 1 : colon + 1 + length])
                pos = colon + 1 + length + 1
            check(data[pos : pos + 4] == b"END\n", "bad end of game record")
            pos += 4
            starts.append((pid, argv))
        return starts

    def game_pids(self):
        return [pid for pid, _ in self.game_starts()]

    def wait_game_start(self, count, timeout=DEFAULT_TIMEOUT):
        """Waits for the count-th start of the game and its window; returns (pid, argv, window)."""
        starts = wait_until(lambda: len(self.game_starts()) >= count and self.game_starts(),
                            "start number %d of the game" % count, timeout)
        check(len(starts) == count, "the game was started %d times, expected %d" % (len(starts), count))
        pid, argv = starts[-1]
        window = self.wait_window(GAME_TITLE, pid=pid, timeout=timeout)
        return pid, argv, window

    # ---- X11 --------------------------------------------------------------------------------------------

    def x(self, argv, check_rc=True, timeout=10):
        result = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=timeout)
        if check_rc and result.returncode != 0:
            raise CaseFailure("%s failed (%d): %s" % (" ".join(argv), result.returncode,
                                                       result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def find_windows(self, title, pid=None):
        """Mapped windows whose whole title is title."""
        argv = ["xdotool", "search", "--onlyvisible"]
        if pid is not None:
            argv += ["--pid", str(pid)]
        argv += ["--name", "^%s$" % re.escape(title)]
        out = self.x(argv, check_rc=False)
        # xdotool matches case-blind: the exact title is checked here.
        return [int(w) for w in out.split() if self.window_title(int(w)) == title]

    def window_title(self, window):
        out = self.x(["xdotool", "getwindowname", str(window)], check_rc=False)
        return out[:-1] if out.endswith("\n") else out

    def wait_window(self, title, pid=None, timeout=DEFAULT_TIMEOUT):
        windows = wait_until(lambda: self.find_windows(title, pid), "a window titled %r" % title, timeout)
        check(len(windows) == 1, "%d windows titled %r" % (len(windows), title))
        return windows[0]

    def wait_no_window(self, title, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not self.find_windows(title), "the window %r to go away" % title, timeout)

    def active_window(self):
        out = self.x(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check_rc=False)
        found = re.search(r"window id # (0x[0-9a-f]+)", out)
        return int(found.group(1), 16) if found else None

    def wait_active(self, window, what, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: self.active_window() == window, what, timeout)

    def activate(self, window, timeout=DEFAULT_TIMEOUT):
        """Asks the window manager to activate window, again now and then, until it is the active one."""
        deadline = time.monotonic() + timeout
        while self.active_window() != window:
            check(time.monotonic() < deadline, "window 0x%x did not become active" % window)
            self.x(["xdotool", "windowactivate", str(window)], check_rc=False)
            try:
                wait_until(lambda: self.active_window() == window, "activation", timeout=1)
            except CaseFailure:
                pass

    def key(self, *keys):
        self.x(["xdotool", "key", "--delay", "30"] + list(keys))

    def type_text(self, text):
        self.x(["xdotool", "type", "--delay", "10", text], timeout=60)

    def press_in(self, title, *keys, pid=None):
        """Activates the one window titled title and presses keys there; returns the window."""
        window = self.wait_window(title, pid=pid)
        self.activate(window)
        self.key(*keys)
        return window

    def frame(self, window):
        info = self.x(["xwininfo", "-id", str(window)])
        values = {k.strip(): v.strip() for k, v in
                  (line.split(":", 1) for line in info.splitlines() if ":" in line)}
        x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
        width, height = int(values["Width"]), int(values["Height"])
        extents = self.x(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"])
        found = re.search(r"= (\d+), (\d+), (\d+), (\d+)", extents)
        check(found, "no _NET_FRAME_EXTENTS on 0x%x: %s" % (window, extents.strip()))
        left, right, top, bottom = (int(v) for v in found.groups())
        return Frame(x - left, y - top, width + left + right, height + top + bottom)

    def client_origin(self, window):
        info = self.x(["xwininfo", "-id", str(window)])
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        return x, y

    def double_click_entry(self, window, index):
        self.activate(window)
        x, y = self.client_origin(window)
        self.x(["xdotool", "mousemove", str(x + LIST_X), str(y + LIST_TOP + ENTRY_HEIGHT * index + ENTRY_HEIGHT // 2)])
        self.x(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"])

    def close_by_window_manager(self, window):
        """Asks openbox to close the window (_NET_CLOSE_WINDOW), which asks the program politely
        (WM_DELETE_WINDOW), as its Alt+F4 does.

        Not Alt+F4 itself: the first key of a session switches the server's core keyboard to the XTEST
        device, and openbox answers the keymap notice by dropping and taking again its key grabs, so an
        F4 arriving in between reaches the program as a plain key and nothing closes.
        """
        with XConnection(self.display) as x:
            x.send_to_wm(window, "_NET_CLOSE_WINDOW", 0, 2)  # no timestamp, from a pager

    def screenshot(self):
        if not os.access(IMPORT, os.X_OK):
            raise Skip("ImageMagick's %s is not installed (package imagemagick)" % IMPORT)
        result = subprocess.run([IMPORT, "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        check(result.returncode == 0, "import failed: %s" % result.stderr.decode(errors="replace"))
        return parse_ppm(result.stdout)

    def diagnostics(self):
        lines = ["temporary folder: %s" % self.tmp]
        if self.display:
            out = self.x(["xdotool", "search", "--onlyvisible", "--name", "."], check_rc=False)
            for w in out.split():
                lines.append("  window 0x%x %r" % (int(w), self.window_title(int(w))))
            lines.append("  active window: %s" % self.active_window())
        for what, popen in self.procs:
            if what in ("vesmenu",):
                lines.append("  %s pid %d exit %s" % (what, popen.pid, popen.poll()))
        for name in sorted(os.listdir(self.tmp)):
            if name.startswith("vesmenu-") and name.endswith(".log"):
                with open(os.path.join(self.tmp, name), "rb") as f:
                    text = f.read().decode(errors="replace").strip()
                if text:
                    lines.append("  %s: %s" % (name, text[-2000:]))
        return "\n".join(lines)

    def close(self):
        self.stop_all()
        if os.environ.get("VESMENU_E2E_KEEP"):
            print("kept %s" % self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)


def become_subreaper():
    # Games that outlive their menu are re-parented to us, so the end of a case can reap them.
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def missing_tools():
    return [tool for tool in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo") if shutil.which(tool) is None]


def main(cases):
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", required=True, choices=sorted(cases))
    parser.add_argument("--vesmenu", required=True)
    parser.add_argument("--fake-game", required=True)
    options = parser.parse_args()
    # The menu runs in a folder of its own: the programs are named from anywhere.
    for name in ("vesmenu", "fake_game"):
        setattr(options, name, os.path.abspath(getattr(options, name)))

    missing = missing_tools()
    if missing:
        print("SKIP: not installed: %s (packages xvfb, openbox, xdotool, x11-utils)" % ", ".join(missing))
        sys.exit(SKIP_RETURN_CODE)

    become_subreaper()
    session = Session(options)
    code = 0
    try:
        session.start_x()
        cases[options.case](session)
        print("PASS %s" % options.case)
    except Skip as skip:
        print("SKIP: %s" % skip)
        code = SKIP_RETURN_CODE
    except Exception:
        traceback.print_exc()
        try:
            print(session.diagnostics())
        except Exception:
            traceback.print_exc()
        code = 1
    finally:
        session.close()
    sys.stdout.flush()
    sys.exit(code)
