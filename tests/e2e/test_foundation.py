"""The menu comes up, lists the load files, starts a game from the keyboard and ends on a close."""

import os

import harness
from harness import check


def keyboard_start_and_close(s):
    for name in ("Alpha.VKP", "Beta.VKP", "notes.txt"):
        open(os.path.join(s.loads, name), "w").close()
    ini = os.path.join(s.work, "VesMenu.ini")
    # No position stored: the close has to write one.
    harness.write_ini(ini, {"VeskerPath": s.game_dir, "ExtraVeskerPath": s.loads})
    menu = s.start_menu()
    window = menu.window()
    s.activate(window)
    s.key("Down", "Return")
    _, argv, _ = s.wait_game_start(1)
    check(argv == [s.game.encode(), (s.loads + "Alpha").encode()], "the game got %r" % argv)

    frame = s.frame(window)
    s.close_by_window_manager(window)
    check(menu.wait_exit() == 0, "the menu ended with %s" % menu.popen.returncode)
    stored = harness.read_ini(ini)
    check((stored.get("Left"), stored.get("Bottom")) == (str(frame.x), str(frame.bottom)),
          "the close stored Left=%s Bottom=%s, the window stood at %r" % (stored.get("Left"), stored.get("Bottom"),
                                                                          frame))


if __name__ == "__main__":
    harness.main({f.__name__: f for f in (keyboard_start_and_close,)})
