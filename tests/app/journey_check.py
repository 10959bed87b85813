#!/usr/bin/env python3
"""The whole journey of a helper under Wine, on both sides: two tavrix.exe, each with its own Wine
prefix on its own X display.

The sharer presses "Start sharing" with a code; the watcher types 127.0.0.1 over the connect
panel's default address and presses "Connect"; in its remote window it presses "Ask for control",
and the sharer's prompt is answered with "Allow control". The watcher takes control and clicks,
through the picture, into the sharer's own connect-panel address field (its rectangle from the
sharer's trace mapped into the picture's rectangle from the watcher's trace), types, and the text
is read back as the field's value from the sharer's trace. F12 gives control back; an arrow dragged
with the Arrow tool must then show in the sharer's overlay, saved on request to overlay.bmp: the
arrow's colour along the dragged line, nothing far from it. Screenshots of both displays go to WORK.
Everything talks to 127.0.0.1 only.
usage: journey_check.py TAVRIX_EXE POST_MESSAGE_EXE SHARER_PREFIX SHARER_DISPLAY WATCHER_PREFIX
       WATCHER_DISPLAY WORK
"""
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_check import App, check, free_port, wait  # noqa: E402
from driving_check import CONTROL, RELEASE_CONTROL, TOOL, drag, xdotool  # noqa: E402
from remote_check import (CONNECT_ADDRESS, PICTURE, RemoteApp, click_at, click_widget, kill_app,  # noqa: E402
                          open_remote, report)
from two_sides_check import TRAY_QUIT, WM_COMMAND, Side, start_sharing  # noqa: E402

PROMPT_ALLOW = 303
SAVE_OVERLAY = 0x8005
SHARER_SIZE = (1280, 800)
# The sharer paints a viewer's drawings in that viewer's colour: the first viewer's is #25E07A.
ARROW = (0x25, 0xE0, 0x7A)
TYPED = "hello.lan"


def read_bmp32(path):
    """(width, height, rows of (b, g, r, a) top-down) of a 32-bit BMP, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if len(data) < 54 or data[:2] != b"BM":
        return None
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 32 or width <= 0 or height == 0:
        return None
    if len(data) < offset + width * abs(height) * 4:
        return None  # still being written: the caller reads it again
    rows = []
    for j in range(abs(height)):
        start = offset + j * width * 4
        rows.append([tuple(data[start + 4 * i:start + 4 * i + 4]) for i in range(width)])
    if height > 0:
        rows.reverse()
    return width, abs(height), rows


def arrow_near(image, x, y, r=4):
    """Whether an opaque pixel of the arrow's colour lies within r pixels of x, y."""
    width, height, rows = image
    for yy in range(max(0, y - r), min(height, y + r + 1)):
        for xx in range(max(0, x - r), min(width, x + r + 1)):
            b, g, red, a = rows[yy][xx]
            if a > 200 and abs(red - ARROW[0]) < 40 and abs(g - ARROW[1]) < 40 and abs(b - ARROW[2]) < 40:
                return True
    return False


def drawn_near(image, x, y, r=4):
    width, height, rows = image
    return any(rows[yy][xx][3] for yy in range(max(0, y - r), min(height, y + r + 1))
               for xx in range(max(0, x - r), min(width, x + r + 1)))


def to_picture(rect, x, y):
    """A point of the sharer's screen as the watcher's picture shows it."""
    return (int(rect["x"] + (x + 0.5) * rect["w"] / SHARER_SIZE[0]),
            int(rect["y"] + (y + 0.5) * rect["h"] / SHARER_SIZE[1]))


def journey(sharer, watcher, home, port, code):
    a = start_sharing(sharer)
    watcher.use()
    watcher.app.start()
    if not check(open_remote(home.app, watcher.app, None, port, code) is not None,
                 "the watcher's \"Connect\" opens its remote window"):
        return
    w = watcher.app
    rect = wait(lambda: (lambda r: r if r and r["label"] == "%dx%d" % SHARER_SIZE else None)(
        w.find(PICTURE, "picture", None, 1)), 60)
    if not check(rect is not None, "the remote window shows the sharer's screen"):
        return

    check(click_widget(w, CONTROL, "button", "Ask for control",
                       until=lambda: not w.find(CONTROL, "button", "Ask for control", 1)),
          "the watcher presses \"Ask for control\"")
    sharer.use()
    check(a.widget(PROMPT_ALLOW, "Allow control", 30) is not None, "the sharer is asked to hand over the keyboard")
    a.screenshot("journey-sharer-prompt")
    check(a.click(PROMPT_ALLOW, "Allow control", closes=True), "the sharer's \"Allow control\" closes the prompt")
    watcher.use()
    if not check(click_widget(w, CONTROL, "button", "Take control",
                              until=lambda: w.find(RELEASE_CONTROL, "button", None, 1)),
                 "after \"Allow control\" the watcher's \"Take control\" drives"):
        return

    # Into the sharer's address field as the picture shows it.
    sharer.use()
    field = a.widget(CONNECT_ADDRESS, None, 10)
    if not check(field is not None and field["y"] + field["h"] <= SHARER_SIZE[1],
                 "the sharer's address field is on its screen (%s)" % field):
        return
    watcher.use()
    rect = w.find(PICTURE, "picture", None, 5)
    x, y = to_picture(rect, field["x"] + field["w"] - 12, field["y"] + field["h"] // 2)
    click_at(x, y)
    xdotool("key", "End")
    time.sleep(0.3)
    xdotool("type", "--delay", "80", TYPED)
    sharer.use()
    value = wait(lambda: TYPED in (a.widget(CONNECT_ADDRESS, None, 1) or {}).get("value", ""), 15)
    check(value, "the text typed in the picture arrives in the sharer's address field (%r)" %
          (a.widget(CONNECT_ADDRESS, None, 1) or {}).get("value"))
    a.screenshot("journey-sharer-typed")

    watcher.use()
    xdotool("key", "F12")
    check(w.find(CONTROL, "button", "Take control", 10) is not None, "F12 gives control back")
    opened = click_widget(w, TOOL, "dropdown", None, until=lambda: w.find(TOOL, "dropdown-item", "Arrow", 1))
    check(opened and click_widget(w, TOOL, "dropdown-item", "Arrow",
                                  until=lambda: (w.find(TOOL, "dropdown", None, 1) or {}).get("value") == "Arrow"),
          "the \"Tool\" list takes \"Arrow\"")
    start, end = (0.2, 0.3), (0.55, 0.75)
    drag(w.find(PICTURE, "picture", None, 5), start, end)
    time.sleep(1)
    w.screenshot("journey-watcher-arrow")

    sharer.use()
    dump = os.path.join(a.data, "overlay.bmp")
    if os.path.exists(dump):
        os.remove(dump)

    def saved():
        a.post(SAVE_OVERLAY)
        return wait(lambda: read_bmp32(dump), 5)
    image = wait(saved, 20)
    if not check(image is not None and image[:2] == SHARER_SIZE, "the sharer saves its overlay's surface (%s)" %
                 (image[:2] if image else None,)):
        return
    a.screenshot("journey-sharer-arrow")
    w0, h0 = SHARER_SIZE
    along = [(int((start[0] + (end[0] - start[0]) * t) * w0), int((start[1] + (end[1] - start[1]) * t) * h0))
             for t in (0.1, 0.25, 0.4, 0.55, 0.7)]
    missing = [p for p in along if not arrow_near(image, *p)]
    check(not missing, "the sharer's overlay shows the arrow's colour along the dragged line (missing at %s)" % missing)
    away = [(int(u * w0), int(v * h0)) for u, v in ((0.8, 0.2), (0.1, 0.9), (0.85, 0.85), (0.5, 0.1))]
    check(not any(drawn_near(image, *p) for p in away), "the overlay is empty far from the arrow")


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    exe, poster, sharer_prefix, sharer_display, watcher_prefix, watcher_display, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    sharer = Side(App, exe, poster, sharer_prefix, sharer_display, work)
    watcher = Side(RemoteApp, exe, poster, watcher_prefix, watcher_display, work)
    home = Side(App, exe, poster, watcher_prefix, watcher_display, work)
    home.app.trace = watcher.app.trace
    port, code = free_port(), "JRN234"
    for side in (sharer, watcher):
        side.app.forget("overlay.bmp")
    sharer.app.write_settings({"share.port": str(port), "share.requireCode": True, "share.code": code,
                               "connect.address": "example"})
    watcher.app.write_settings({"connect.mode": 0, "connect.port": str(port), "connect.code": code,
                                "remote.sendDrawings": True})
    try:
        journey(sharer, watcher, home, port, code)
        for side in (watcher, sharer):
            side.use().post(WM_COMMAND, TRAY_QUIT, 0)
            check(side.app.wait_exit(30) == 0, "\"Quit\" ends %s with 0" % os.path.basename(side.prefix))
    finally:
        for side in (sharer, watcher):
            kill_app(side.app)
    report("journey")


if __name__ == "__main__":
    main()
