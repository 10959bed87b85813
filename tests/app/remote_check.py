#!/usr/bin/env python3
"""Drives tavrix.exe's remote window under Wine through the interface trace and xdotool.

A Linux-built `tavrix-cli host` shares a moving synthetic picture on 127.0.0.1. The home window's
connect panel gets that address typed over its default one, "Connect" opens the remote window, a
screenshot shows the host's picture in the letterbox, the host ending the session shows the
session-ended panel, and its "Close" closes the window (the panel reads "Connect" again).
Screenshots go to WORK. Everything talks to 127.0.0.1 only.
Expects DISPLAY and WINEPREFIX (a prefix of its own) set.
usage: remote_check.py TAVRIX_EXE POST_MESSAGE_EXE NATIVE_CLI WORK
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_check import App, check, failures, free_port, wait  # noqa: E402

REMOTE_TITLE = "Tavrix - remote screen"
# Widget ids (src/ui/home/home_view.h, src/ui/remote/remote_view.h).
CONNECT_ADDRESS, CONNECT = 243, 246
PANEL_CLOSE = 420
# The picture area's empty fill; a picture drawn over it differs.
EMPTY = (0x0B, 0x0D, 0x10)
CAPTION, TOOLBAR, STATUS = 38, 40, 26


class RemoteApp(App):
    """The same program, looking at the remote window's widgets instead of the home window's."""
    def widgets(self):
        try:
            with open(self.trace, encoding="utf-8") as f:
                lines = [line for line in f.read().splitlines() if line.strip()]
        except FileNotFoundError:
            return []
        for line in reversed(lines):
            try:
                doc = json.loads(line)
            except ValueError:
                continue
            if doc.get("window", "") == REMOTE_TITLE:
                return doc.get("widgets", [])
        return []


def remote_window():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + REMOTE_TITLE + "$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screen_pixels():
    """The whole display as (width, height, bytes) of RGB."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout
    ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd, capture_output=True).stdout
    # P6, width, height, maxval (comments between them), one whitespace byte, the pixels.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        if ppm[pos:pos + 1] == b"#":
            pos = ppm.index(b"\n", pos) + 1
            continue
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), ppm[pos + 1:]


def picture_samples(window):
    """Colours on a 9 x 5 grid inside the remote window's picture area."""
    x, y, w, h = geometry(window)
    width, height, data = screen_pixels()
    top, bottom = y + CAPTION + TOOLBAR + 4, y + h - STATUS - 4
    samples = []
    for j in range(5):
        for i in range(9):
            px = x + 8 + (w - 16) * (i + 0.5) / 9
            py = top + (bottom - top) * (j + 0.5) / 5
            px, py = int(px), int(py)
            if 0 <= px < width and 0 <= py < height:
                o = (py * width + px) * 3
                samples.append(tuple(data[o:o + 3]))
    return samples


def type_into(app, wid, text):
    w = app.widget(wid)
    if not w:
        return False
    subprocess.run(["xdotool", "mousemove", str(w["x"] + w["w"] // 2), str(w["y"] + w["h"] // 2)], check=False)
    time.sleep(0.25)
    subprocess.run(["xdotool", "click", "1"], check=False)
    time.sleep(0.4)
    subprocess.run(["xdotool", "key", "End"], check=False)
    subprocess.run(["xdotool", "key", "--repeat", "40", "--delay", "20", "BackSpace"], check=False)
    subprocess.run(["xdotool", "type", "--delay", "60", text], check=False)
    time.sleep(0.4)
    subprocess.run(["xdotool", "key", "Tab"], check=False)
    time.sleep(0.4)
    return True


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    exe, poster, cli, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    home = App(exe, poster, work)
    remote = RemoteApp(exe, poster, work)
    port = free_port()
    code = "TEST42"
    for name in ("settings.json", "tavrix.log"):
        if os.path.exists(os.path.join(home.data, name)):
            os.remove(os.path.join(home.data, name))
    # Only the port and code are set: the address field keeps its default until the test types over it.
    home.write_settings({"connect.mode": 0, "connect.port": str(port), "connect.code": code})

    host = subprocess.Popen([cli, "host", "--port", str(port), "--loopback", "--code", code,
                             "--source", "synthetic:1280x720:video", "--fps", "15"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        home.start()
        check(home.widget(CONNECT, "Connect", 90) is not None, "the home window shows \"Connect\"")
        check(type_into(home, CONNECT_ADDRESS, "127.0.0.1"), "the address field takes 127.0.0.1")
        check(home.click(CONNECT, "Connect", until=remote_window), "\"Connect\" opens the remote window")
        check(home.settings().get("connect.address") == "127.0.0.1",
              "\"Connect\" dialled the typed address, not the default one")
        window = remote_window()
        if window:
            # The host's moving picture fills the letterbox: most samples are off the empty fill
            # and they are not all one colour.
            def picture_shown():
                samples = picture_samples(window)
                drawn = [s for s in samples if max(abs(a - b) for a, b in zip(s, EMPTY)) > 12]
                return len(drawn) >= len(samples) * 2 // 3 and len(set(drawn)) > 5
            check(wait(picture_shown, 40), "the remote window shows the host's picture in the letterbox")
            remote.screenshot("remote-window")
            check(home.widget(CONNECT, "Disconnect", 10) is not None, "the connect panel reads \"Disconnect\"")
            check(remote.widget(400, seconds=5) is not None, "the remote window traces its toolbar")

            # The host ends the session: the panel shows, and its "Close" closes the window.
            host.stdin.close()
            check(remote.widget(PANEL_CLOSE, "Close", 30) is not None, "the host ending shows the session-ended panel")
            remote.screenshot("remote-ended")
            check(remote.click(PANEL_CLOSE, "Close", closes=True), "\"Close\" takes the panel away")
            began = time.time()
            closed = wait(lambda: not remote_window(), 20)
            check(closed, "\"Close\" closes the remote window (%.1f s)" % (time.time() - began))
            check(home.widget(CONNECT, "Connect", 20) is not None, "the connect panel reads \"Connect\" again")
    finally:
        if host.poll() is None:
            host.kill()
        host.wait()
        if home.process and home.process.poll() is None:
            home.process.kill()
            home.process.wait()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all remote-window checks passed")


if __name__ == "__main__":
    main()
