"""Settings file and window position, through the first-run dialogs and later starts."""

import os

import harness
from harness import check, SCREEN_WIDTH, SCREEN_HEIGHT


def ini_path(s):
    return os.path.join(s.work, "VesMenu.ini")


def answer_file_dialog(s, title, path):
    """Types a full path into the open-file dialog's name field and accepts it."""
    dialog = s.wait_window(title)
    s.activate(dialog)
    s.key("ctrl+a")
    s.type_text(path)
    s.key("Return")
    return dialog


def first_run_writes_settings_and_centres(s):
    open(os.path.join(s.loads, "Level1.VKP"), "w").close()
    menu = s.start_menu()
    s.press_in(harness.INFO_TITLE, "Return")
    answer_file_dialog(s, harness.GAME_DIALOG_TITLE, s.game)
    s.wait_no_window(harness.GAME_DIALOG_TITLE)
    s.press_in(harness.INFO_TITLE, "Return")
    answer_file_dialog(s, harness.LOAD_DIALOG_TITLE, os.path.join(s.loads, "Level1.VKP"))
    window = menu.window()

    written = harness.read_ini(ini_path(s))
    check(written == {"Bottom": "-11", "Left": "387", "VeskerPath": s.game_dir, "ExtraVeskerPath": s.loads},
          "the first run wrote %r" % written)
    frame = s.frame(window)
    centred = ((SCREEN_WIDTH - frame.width) // 2, (SCREEN_HEIGHT - frame.height) // 2)
    check((frame.x, frame.bottom) == centred,
          "the window stands at %r, centred would be Left=%d Bottom=%d" % ((frame,) + centred))

    s.close_by_window_manager(window)
    check(menu.wait_exit() == 0, "the menu ended with %s" % menu.popen.returncode)
    closed = harness.read_ini(ini_path(s))
    check((closed["Left"], closed["Bottom"]) == tuple(str(v) for v in centred),
          "the close stored %r, the window stood at %r" % (closed, frame))



def stored_settings(s, left, bottom):
    harness.write_ini(ini_path(s), {"Bottom": bottom, "Left": left, "VeskerPath": s.game_dir,
                                    "ExtraVeskerPath": s.loads})


def stored_position_is_kept(s):
    stored_settings(s, 100, 100)
    menu = s.start_menu()
    frame = s.frame(menu.window())
    check((frame.x, frame.y + frame.height) == (100, SCREEN_HEIGHT - 100),
          "stored Left=100 Bottom=100, the window stands at %r" % frame)


def moved_window_position_is_stored(s):
    stored_settings(s, 100, 100)
    menu = s.start_menu()
    window = menu.window()
    before = s.frame(window)
    s.x(["xdotool", "windowmove", str(window), "300", "150"])
    moved = harness.wait_until(lambda: (lambda f: f if f.x != before.x else None)(s.frame(window)),
                               "the window to move")
    s.close_by_window_manager(window)
    check(menu.wait_exit() == 0, "the menu ended with %s" % menu.popen.returncode)
    stored = harness.read_ini(ini_path(s))
    check((stored["Left"], stored["Bottom"]) == (str(moved.x), str(moved.bottom)),
          "the close stored Left=%s Bottom=%s, the window stood at %r" % (stored["Left"], stored["Bottom"], moved))


def give_up(stage):
    """A first run whose dialog of the given stage is cancelled and whose question is answered Cancel."""

    def case(s):
        open(os.path.join(s.loads, "Level1.VKP"), "w").close()
        menu = s.start_menu()
        s.press_in(harness.INFO_TITLE, "Return")
        if stage == "load_file":
            answer_file_dialog(s, harness.GAME_DIALOG_TITLE, s.game)
            s.wait_no_window(harness.GAME_DIALOG_TITLE)
            s.press_in(harness.INFO_TITLE, "Return")
        title = harness.GAME_DIALOG_TITLE if stage == "game_program" else harness.LOAD_DIALOG_TITLE
        s.press_in(title, "Escape")
        box = s.wait_window(harness.WARNING_TITLE)
        check(not s.find_windows(harness.MENU_TITLE), "the main window is shown before the settings are complete")
        s.activate(box)
        s.key("Escape")
        expected = 2 if stage == "game_program" else 3
        code = menu.wait_exit()
        check(code == expected, "the menu ended with %s, expected %d" % (code, expected))
        check(not os.path.exists(ini_path(s)), "a settings file was written")

    case.__name__ = "cancel_" + stage
    return case


CASES = [first_run_writes_settings_and_centres, stored_position_is_kept, moved_window_position_is_stored,
         give_up("game_program"), give_up("load_file")]

if __name__ == "__main__":
    harness.main({f.__name__: f for f in CASES})
