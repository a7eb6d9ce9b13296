"""Starting the game from the list, the running-game check and the switch to the running game."""

import os
import signal

import harness
from harness import check

# Blanks and shell characters: the argument must reach the game as one element, byte for byte.
ODD_NAME = "Arena 2;$(touch pwned)'\"&"


def settings(s, game_dir=None):
    harness.write_ini(os.path.join(s.work, "VesMenu.ini"),
                      {"Bottom": 100, "Left": 100, "VeskerPath": game_dir or s.game_dir, "ExtraVeskerPath": s.loads})


def double_click_starts_then_switches(s):
    open(os.path.join(s.loads, ODD_NAME + ".VKP"), "w").close()
    settings(s)
    menu = s.start_menu()
    window = menu.window()
    s.double_click_entry(window, 1)
    pid, argv, game_window = s.wait_game_start(1)
    check(argv == [s.game.encode(), (s.loads + ODD_NAME).encode()], "the game got %r" % argv)
    check(not os.path.exists(os.path.join(s.work, "pwned")), "the argument went through a shell")

    # The game runs, so any entry only brings it to the front, after the box that says so is closed.
    s.double_click_entry(window, 0)
    box = s.wait_window(harness.INFO_TITLE, pid=menu.pid)
    check(s.active_window() != game_window, "the game is in front before the box is closed")
    s.activate(box)
    s.key("Return")
    s.wait_no_window(harness.INFO_TITLE)
    s.wait_active(game_window, "the running game to become the active window")
    check(len(s.game_starts()) == 1, "a second copy of the game was started")
    check(harness.pid_alive(pid), "the running game ended")


def missing_program_is_reported(s):
    empty = os.path.join(s.tmp, "empty") + "/"
    os.mkdir(empty)
    settings(s, game_dir=empty)
    menu = s.start_menu()
    window = menu.window()
    s.double_click_entry(window, 0)
    # Nothing runs that the check could find, so this box can only be the failed start's.
    box = s.wait_window(harness.INFO_TITLE, pid=menu.pid)
    s.activate(box)
    s.key("Return")
    s.wait_no_window(harness.INFO_TITLE)
    check(menu.running(), "the menu ended after the failed start")
    check(not s.game_starts(), "something was started")
    # The menu goes on and tries again at the next request.
    s.double_click_entry(window, 0)
    box = s.wait_window(harness.INFO_TITLE, pid=menu.pid)
    s.activate(box)
    s.key("Return")
    s.wait_no_window(harness.INFO_TITLE)


def ended_game_is_reaped_and_starts_again(s):
    settings(s)
    menu = s.start_menu()
    window = menu.window()
    s.double_click_entry(window, 0)
    pid, argv, _ = s.wait_game_start(1)
    check(argv == [s.game.encode()], "the plain game got %r" % argv)

    os.kill(pid, signal.SIGTERM)
    harness.wait_until(lambda: harness.pid_state(pid) is None, "the ended game to be reaped, not left a zombie")
    check(not [kid for kid in menu.children() if kid[1] == "Z"], "the menu keeps zombies: %r" % menu.children())

    s.double_click_entry(window, 0)
    second, argv, _ = s.wait_game_start(2)
    check(second != pid and argv == [s.game.encode()], "the second start got %r" % argv)

    # The menu keeps no link to the game: closing it leaves the game running.
    s.close_by_window_manager(window)
    check(menu.wait_exit() == 0, "the menu ended with %s" % menu.popen.returncode)
    check(harness.pid_alive(second), "the game ended with the menu")
    check(s.find_windows(harness.GAME_TITLE, pid=second), "the game's window went away with the menu")


def linked_game_folder_finds_running_game(s):
    # Games are often installed behind a link; the kernel names the running game by its resolved path.
    linked = os.path.join(s.tmp, "linked")
    os.symlink(s.game_dir, linked)
    settings(s, game_dir=linked + "/")
    menu = s.start_menu()
    window = menu.window()
    s.double_click_entry(window, 0)
    pid, argv, game_window = s.wait_game_start(1)
    check(argv == [os.path.join(linked, "vesker.exe").encode()], "the game got %r" % argv)

    s.double_click_entry(window, 0)
    harness.wait_until(lambda: len(s.game_starts()) > 1 or s.find_windows(harness.INFO_TITLE, pid=menu.pid),
                       "the notice that the game runs")
    check(len(s.game_starts()) == 1, "a second copy of the game was started")
    box = s.wait_window(harness.INFO_TITLE, pid=menu.pid)
    s.activate(box)
    s.key("Return")
    s.wait_no_window(harness.INFO_TITLE)
    s.wait_active(game_window, "the running game to become the active window")
    check(len(s.game_starts()) == 1 and harness.pid_alive(pid), "the running game was not the one in front")


CASES = [double_click_starts_then_switches, missing_program_is_reported, ended_game_is_reaped_and_starts_again,
         linked_game_folder_finds_running_game]

if __name__ == "__main__":
    harness.main({f.__name__: f for f in CASES})
