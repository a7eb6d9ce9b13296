"""The main window's creation: the single copy, the optional pictures and a picture that cannot load."""

import os

import harness
from harness import check

TEXT_RGB = (220, 20, 60)  # the title's and the instruction's text colour

# picture: file, its control's client rectangle (x, y from the top, width, height), its colour
PICTURES = {
    "header": ("header.BMP", (0, 0, 632, 80), (18, 52, 86)),
    "instruction": ("instruct.BMP", (186, 152, 260, 66), (30, 140, 60)),
    "background": ("vesbg.BMP", (0, 80, 632, 438), (90, 60, 20)),
}
# Parts of the pictures' rectangles that nothing stands in front of.
UNCOVERED = {"header": (0, 0, 632, 80), "instruction": (186, 152, 260, 66), "background": (10, 100, 160, 300)}
TITLE_RECT = (0, 0, 632, 80)
INSTRUCTION_RECT = (186, 152, 260, 66)

def settings(s):
    harness.write_ini(os.path.join(s.work, "VesMenu.ini"),
                      {"Bottom": 100, "Left": 100, "VeskerPath": s.game_dir, "ExtraVeskerPath": s.loads})


def second_copy_switches_to_the_first(s):
    settings(s)
    first = s.start_menu()
    window = first.window()
    s.start_xmessage("Other Window")
    other = s.wait_window("Other Window")
    s.activate(other)

    second = s.start_menu()
    code = second.wait_exit()
    check(code == 1, "the second copy ended with %s" % code)
    s.wait_active(window, "the first copy's window to become the active one")
    check(first.running(), "the first copy ended")
    check(len(s.find_windows(harness.MENU_TITLE)) == 1, "more than one main window")


def twenty_copies_leave_one(s):
    settings(s)
    menus = [s.start_menu() for _ in range(20)]
    harness.wait_until(lambda: sum(not m.running() for m in menus) >= 19, "19 of 20 copies to end", timeout=60)
    codes = sorted(m.popen.returncode for m in menus if not m.running())
    survivors = [m for m in menus if m.running()]
    check(codes == [1] * 19 and len(survivors) == 1, "exit codes %r, %d still running" % (codes, len(survivors)))
    survivors[0].window()
    check(len(s.find_windows(harness.MENU_TITLE)) == 1, "more than one main window")


def client_pixels(s, window, rect):
    """The pixels of a rectangle of the client area, from a screenshot of the whole screen."""
    x, y = s.client_origin(window)
    shot = s.screenshot()
    left, top, width, height = rect
    return [shot.pixel(x + left + i, y + top + j) for j in range(height) for i in range(width)]


def near(a, b, tolerance=8):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def start_and_watch(s):
    menu = s.start_menu()
    window = menu.window()
    s.x(["xdotool", "mousemove", "0", "0"])  # the pointer must not stand in what is looked at
    return window


def picture_shows(name):
    """A loaded picture fills its control in its own colours, in front of any text it lies over."""

    def case(s):
        settings(s)
        file, rect, rgb = PICTURES[name]
        harness.write_bmp(os.path.join(s.work, file), rect[2], rect[3], rgb)
        window = start_and_watch(s)
        seen = {}

        def only_picture():
            pixels = client_pixels(s, window, UNCOVERED[name])
            seen["colours"] = sorted(set(pixels), key=pixels.count, reverse=True)[:4]
            return all(p == rgb for p in pixels)

        try:
            harness.wait_until(only_picture, "the %s picture to fill its place" % name)
        except harness.CaseFailure:
            raise harness.CaseFailure("the %s picture %r shows as %r" % (name, rgb, seen.get("colours"))) from None

    case.__name__ = name + "_picture_shows"
    return case


def texts_show_without_pictures(s):
    settings(s)
    window = start_and_watch(s)
    for what, rect in (("title", TITLE_RECT), ("instruction", INSTRUCTION_RECT)):
        harness.wait_until(lambda: sum(near(p, TEXT_RGB) for p in client_pixels(s, window, rect)) > 100,
                           "the red %s text" % what)


def picture_is_critical(name, file, make):
    """A picture that cannot be loaded stops the start on the Critical Error road: No ends it with code 0."""

    def case(s):
        settings(s)
        ini = os.path.join(s.work, "VesMenu.ini")
        with open(ini, "rb") as f:
            before = f.read()
        make(os.path.join(s.work, file))
        menu = s.start_menu()
        box = s.wait_window(harness.CRITICAL_TITLE, pid=menu.pid)
        check(not s.find_windows(harness.MENU_TITLE), "the main window is shown behind the error")
        s.activate(box)
        s.key("Escape")  # No
        code = menu.wait_exit()
        check(code == 0, "the menu ended with %s after No" % code)
        with open(ini, "rb") as f:
            check(f.read() == before, "the settings file was changed")

    case.__name__ = name
    return case


def write_text(path):
    with open(path, "w") as f:
        f.write("this is no picture\n")


CASES = [second_copy_switches_to_the_first, twenty_copies_leave_one, texts_show_without_pictures,
         picture_is_critical("broken_background_is_critical", "vesbg.BMP", write_text),
         # Opening a FIFO for reading waits for a writer: the start must not hang in it.
         picture_is_critical("fifo_header_is_critical", "header.BMP", os.mkfifo)] + [
             picture_shows(name) for name in PICTURES]

if __name__ == "__main__":
    harness.main({f.__name__: f for f in CASES})
