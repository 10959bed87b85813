#!/usr/bin/env python3
"""Drives the remote window's drawing tools and driving under Wine through the interface trace.

A Linux-built `tavrix-cli host --input log --allow-control` shares a synthetic desktop on
127.0.0.1 and prints what arrives. From the home window's connect panel the remote window opens,
then: a drag with the Arrow tool arrives at the host as a finished arrow with the dragged points;
"Take control" drives; "Hello" typed while driving arrives as those characters; Alt+Tab while
driving arrives at the host as Tab with Alt held, taken by the keyboard hook; a right click arrives
as a press then a release of the right button with no move between; F12 stops driving. Screenshots
go to WORK. Everything talks to 127.0.0.1 only. Expects DISPLAY and WINEPREFIX (a prefix of its own).
usage: driving_check.py TAVRIX_EXE POST_MESSAGE_EXE NATIVE_CLI WORK
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_check import App, check, free_port, wait  # noqa: E402
from remote_check import (PICTURE, PANEL_CLOSE, Host, RemoteApp, click_widget, open_remote,  # noqa: E402
                          quit_home, remote_window, report, stop_all)

TOOL, CONTROL, RELEASE_CONTROL = 400, 413, 410
VK_TAB, VK_MENU, VK_LMENU = 0x09, 0x12, 0xA4
KEY_UNICODE, KEY_UP = 0x0004, 0x0002
MOUSE_RIGHT_DOWN, MOUSE_RIGHT_UP = 0x0008, 0x0010


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=False)


def picture_point(rect, u, v):
    return int(rect["x"] + u * rect["w"]), int(rect["y"] + v * rect["h"])


def drag(rect, start, end, steps=12):
    x0, y0 = picture_point(rect, *start)
    x1, y1 = picture_point(rect, *end)
    xdotool("mousemove", x0, y0)
    time.sleep(0.3)
    xdotool("mousedown", 1)
    time.sleep(0.2)
    for k in range(1, steps + 1):
        xdotool("mousemove", x0 + (x1 - x0) * k // steps, y0 + (y1 - y0) * k // steps)
        time.sleep(0.05)
    time.sleep(0.2)
    xdotool("mouseup", 1)


def inputs(host, mark):
    return [d for d in host.since(mark) if "input" in d]


def typed_text(events):
    """The characters that arrived as typed text (key-downs carrying a character)."""
    return "".join(chr(e["scan"]) for e in events
                   if e["input"] == "key" and e["flags"] & KEY_UNICODE and not e["flags"] & KEY_UP)


def right_click_arrived(events):
    """A right press directly followed by its release at the same place: no move event between
    (every injected click carries its absolute position)."""
    mouse = [e for e in events if e["input"] == "mouse"]
    for a, b in zip(mouse, mouse[1:]):
        if a["flags"] & MOUSE_RIGHT_DOWN and b["flags"] & MOUSE_RIGHT_UP and (a["x"], a["y"]) == (b["x"], b["y"]):
            return True
    return False


def alt_tab_arrived(events):
    keys = [e for e in events if e["input"] == "key" and not e["flags"] & KEY_UNICODE]
    alt_down = False
    for e in keys:
        if e["vk"] in (VK_MENU, VK_LMENU):
            alt_down = not e["flags"] & KEY_UP
        elif e["vk"] == VK_TAB and not e["flags"] & KEY_UP and alt_down:
            return True
    return False


def session(home, remote, cli, host, port, code):
    window = open_remote(home, remote, cli, port, code)
    if not window:
        return
    rect = wait(lambda: remote.find(PICTURE, "picture", None, 1), 40)
    if not check(rect is not None, "the remote window shows the host's picture"):
        return
    time.sleep(1)

    # The Arrow tool, then a drag from 0.25, 0.3 to 0.6, 0.7 of the picture.
    opened = click_widget(remote, TOOL, "dropdown", None, until=lambda: remote.find(TOOL, "dropdown-item", "Arrow", 1))
    chosen = opened and click_widget(remote, TOOL, "dropdown-item", "Arrow",
                                     until=lambda: (remote.find(TOOL, "dropdown", None, 1) or {}).get("value") == "Arrow")
    check(chosen, "the \"Tool\" list takes \"Arrow\"")
    rect = remote.find(PICTURE, "picture", None, 5)
    mark = host.mark()
    drag(rect, (0.25, 0.3), (0.6, 0.7))
    arrow = wait(lambda: next((d["drawing"] for d in host.since(mark) if "drawing" in d), None), 10)
    if check(arrow is not None, "the dragged arrow arrives at the host as a finished drawing"):
        points = arrow["points"]
        close = (arrow["shape"] == 1 and len(points) == 2 and
                 all(abs(a - b) < 0.02 for p, q in zip(points, [(0.25, 0.3), (0.6, 0.7)]) for a, b in zip(p, q)))
        check(close, "the arrow has the dragged points (%s)" % points)
    time.sleep(0.5)
    remote.screenshot("remote-arrow")

    # Take control: the host allows it, so the button takes it at once.
    check(click_widget(remote, CONTROL, "button", "Take control",
                       until=lambda: remote.find(RELEASE_CONTROL, "button", None, 1)),
          "\"Take control\" drives the host")
    centre = picture_point(rect, 0.5, 0.5)
    xdotool("mousemove", *centre)
    time.sleep(0.5)

    mark = host.mark()
    xdotool("type", "--delay", "80", "Hello")
    check(wait(lambda: typed_text(inputs(host, mark)) == "Hello", 10),
          "\"Hello\" typed while driving arrives as those characters (%r)" % typed_text(inputs(host, mark)))

    mark = host.mark()
    xdotool("key", "alt+Tab")
    if not check(wait(lambda: alt_tab_arrived(inputs(host, mark)), 10), "Alt+Tab while driving arrives at the host"):
        print("     arrived: %s" % inputs(host, mark)[:20], flush=True)
    check("Driving: Windows key and F12 taken over on this PC" in home.log(),
          "the keyboard hook was installed while driving")
    check(remote_window() is not None, "the remote window is still there after Alt+Tab")

    mark = host.mark()
    xdotool("mousemove", centre[0] + 20, centre[1])
    time.sleep(0.3)
    xdotool("click", 3)
    if not check(wait(lambda: right_click_arrived(inputs(host, mark)), 10),
                 "a right click arrives as press then release of the right button with no move between"):
        print("     arrived: %s" % inputs(host, mark)[:20], flush=True)
    remote.screenshot("remote-driving")

    xdotool("key", "F12")
    check(wait(lambda: remote.find(CONTROL, "button", "Take control", 1), 10) is not None,
          "F12 stops driving (\"Take control\" shows again)")

    # The session's end is the remote check's subject; here the host just goes and the window with it.
    host.stop()
    if remote.widget(PANEL_CLOSE, "Close", 30) is not None:
        remote.click(PANEL_CLOSE, "Close", closes=True)
        wait(lambda: not remote_window(), 20)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    exe, poster, cli, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    home = App(exe, poster, work)
    remote = RemoteApp(exe, poster, work)
    code = "TEST42"
    home.forget()
    host = None
    try:
        port = free_port()
        home.write_settings({"connect.mode": 0, "connect.port": str(port), "connect.code": code,
                             "remote.matchLayout": True, "remote.sendDrawings": True})
        host = Host(cli, port, code, "--source", "synthetic:1280x720:caret", "--fps", "15", "--input", "log",
                    "--allow-control")
        home.start()
        session(home, remote, cli, host, port, code)
        quit_home(home)
    finally:
        stop_all(home, host)
    report("driving")


if __name__ == "__main__":
    main()
