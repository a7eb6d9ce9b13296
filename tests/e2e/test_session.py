"""The menu in an ordinary Linux session: the game's environment, the single-copy guard in sessions without a
private runtime folder, the one selected entry, and the system's request to end."""

import os
import signal
import stat

import harness
from harness import check

EMPTY_AREA_INDEX = 3  # the list shows five entries; with two, places 2 to 4 are empty


def settings(s):
    harness.write_ini(os.path.join(s.work, "VesMenu.ini"),
                      {"Bottom": 100, "Left": 100, "VeskerPath": s.game_dir, "ExtraVeskerPath": s.loads})


def start_menu(s, env, **popen_options):
    return harness.Menu(s, s.spawn("vesmenu", [s.options.vesmenu], env=env, **popen_options))


def entry_point(s, window, index, dx=0):
    x, y = s.client_origin(window)
    return str(x + harness.LIST_X + dx), str(y + harness.LIST_TOP + harness.ENTRY_HEIGHT * index
                                              + harness.ENTRY_HEIGHT // 2)


def ctrl_click(s, window, index, dx):
    # Successive clicks stand far apart sideways, so that no two of them make a double click.
    s.x(["xdotool", "mousemove"] + list(entry_point(s, window, index, dx)))
    s.x(["xdotool", "keydown", "ctrl", "click", "1", "keyup", "ctrl"])


def environment_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        return dict(entry.split(b"=", 1) for entry in f.read().split(b"\0") if entry)


def game_gets_the_start_environment(s):
    settings(s)
    # A Wayland session: the menu picks X11 for itself, and that choice must not reach the game.
    env = {k: v for k, v in s.env.items() if k != "QT_QPA_PLATFORM"}
    env["WAYLAND_DISPLAY"] = "vesmenu-e2e-no-compositor"
    # The desktop's one-time tokens for the menu's own start stay with the menu; a name that only begins
    # like one is an ordinary variable.
    tokens = {"DESKTOP_STARTUP_ID": "vesmenu-e2e-startup", "XDG_ACTIVATION_TOKEN": "vesmenu-e2e-activation"}
    env.update(tokens)
    env["DESKTOP_STARTUP_ID_X"] = "kept"
    menu = start_menu(s, env)
    s.double_click_entry(menu.window(), 0)
    pid, _, _ = s.wait_game_start(1)
    got = environment_of(pid)
    expected = {k.encode(): v.encode() for k, v in env.items() if k not in tokens}
    differing = sorted(k for k in set(got) | set(expected) if got.get(k) != expected.get(k))
    check(not differing, "the game's environment differs in %r: %r" % (differing, {k: got.get(k) for k in differing}))


def check_one_copy_runs(s, env, **popen_options):
    first = start_menu(s, env, **popen_options)
    window = first.window()
    second = start_menu(s, env, **popen_options)
    code = second.wait_exit()
    check(code == 1, "the second copy ended with %s: the guard is off" % code)
    check(first.running(), "the first copy ended")
    check(s.find_windows(harness.MENU_TITLE) == [window], "more than one main window")


def runtime_folder_open_to_all_keeps_the_guard(s):
    settings(s)
    os.makedirs(s.env["XDG_CACHE_HOME"], exist_ok=True)
    check_one_copy_runs(s, dict(s.env, XDG_RUNTIME_DIR="/tmp"))


def planted_tmp_folder_keeps_the_guard(s):
    if os.geteuid() != 0:
        raise harness.Skip("planting a folder as another user needs root")
    # The menu runs as a user of its own, so that no other test's /tmp/vesmenu-<uid> is touched.
    user = 3000000 + os.getpid() % 1000000
    other = user + 1
    planted = "/tmp/vesmenu-%d" % user
    if os.path.lexists(planted):
        raise harness.Skip("%s exists already" % planted)
    os.mkdir(planted)
    try:
        os.chown(planted, other, other)
        os.chmod(planted, 0o777)
        settings(s)
        os.makedirs(s.env["XDG_CACHE_HOME"], exist_ok=True)
        os.chmod(s.tmp, 0o711)
        for top in (s.work, s.home, s.loads, s.game_dir):
            for folder, _, files in os.walk(top):
                for name in [folder] + [os.path.join(folder, f) for f in files]:
                    os.chown(name, user, user)
        env = {k: v for k, v in s.env.items() if k != "XDG_RUNTIME_DIR"}
        check_one_copy_runs(s, env, user=user, group=user, extra_groups=[])
        check(not os.listdir(planted), "the menu wrote into the other user's folder: %r" % os.listdir(planted))
        info = os.lstat(planted)
        check(info.st_uid == other and stat.S_IMODE(info.st_mode) == 0o777, "the planted folder was changed")
    finally:
        for name in os.listdir(planted):
            os.unlink(os.path.join(planted, name))
        os.rmdir(planted)


def menu_with_alpha(s):
    """A menu listing the plain game and Alpha, its window active; returns the window and Alpha's argv."""
    open(os.path.join(s.loads, "Alpha.VKP"), "w").close()
    settings(s)
    window = s.start_menu().window()
    s.activate(window)
    return window, [s.game.encode(), (s.loads + "Alpha").encode()]


def ctrl_click_keeps_the_selection(s):
    window, alpha = menu_with_alpha(s)

    ctrl_click(s, window, 1, -100)  # moves the selection to Alpha
    ctrl_click(s, window, 1, 100)  # on the selected entry: it stays
    s.key("Return")
    pid, argv, _ = s.wait_game_start(1)
    check(argv == alpha, "after Ctrl+click the game got %r" % argv)

    os.kill(pid, signal.SIGTERM)
    harness.wait_until(lambda: harness.pid_state(pid) is None, "the game to end")
    s.activate(window)
    s.key("ctrl+space", "Return")
    _, argv, _ = s.wait_game_start(2)
    check(argv == alpha, "after Ctrl+Space the game got %r" % argv)


def double_click_below_the_entries_starts_the_selected(s):
    window, alpha = menu_with_alpha(s)
    s.x(["xdotool", "mousemove"] + list(entry_point(s, window, 1)))
    s.x(["xdotool", "click", "1"])
    s.x(["xdotool", "mousemove"] + list(entry_point(s, window, EMPTY_AREA_INDEX, -100)))
    s.x(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"])
    _, argv, _ = s.wait_game_start(1)
    check(argv == alpha, "the game got %r" % argv)


def default_signals():
    # Whoever runs the tests may ignore these (a background job does); the menu would rightly keep that.
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, signal.SIG_DFL)


def quit_signals_close_the_window(s):
    for number, place in ((signal.SIGTERM, (300, 150)), (signal.SIGHUP, (250, 200)), (signal.SIGINT, (200, 250))):
        settings(s)
        menu = start_menu(s, s.env, preexec_fn=default_signals)
        window = menu.window()
        before = s.frame(window)
        s.x(["xdotool", "windowmove", str(window), str(place[0]), str(place[1])])
        moved = harness.wait_until(lambda: (lambda f: f if f.x != before.x else None)(s.frame(window)),
                                   "the window to move")
        os.kill(menu.pid, number)
        code = menu.wait_exit()
        check(code == 0, "after %s the menu ended with %s" % (number.name, code))
        stored = harness.read_ini(os.path.join(s.work, "VesMenu.ini"))
        check((stored["Left"], stored["Bottom"]) == (str(moved.x), str(moved.bottom)),
              "after %s the close stored Left=%s Bottom=%s, the window stood at %r"
              % (number.name, stored["Left"], stored["Bottom"], moved))


CASES = [game_gets_the_start_environment, runtime_folder_open_to_all_keeps_the_guard,
         planted_tmp_folder_keeps_the_guard, ctrl_click_keeps_the_selection,
         double_click_below_the_entries_starts_the_selected, quit_signals_close_the_window]

if __name__ == "__main__":
    harness.main({f.__name__: f for f in CASES})
