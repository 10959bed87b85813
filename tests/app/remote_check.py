#!/usr/bin/env python3
"""Drives tavrix.exe's remote window under Wine through the interface trace and xdotool.

A Linux-built `tavrix-cli host` shares a synthetic desktop (only its caret blinks) on 127.0.0.1.
The home window's connect panel gets that address typed over its default one, "Connect" opens the
remote window, and then: the host's picture fills the letterbox, its pixels match the host's own
frame (from a Linux-built headless viewer) at the mapped positions within JPEG error; the status
line shows the statistics; the mouse over the picture shows as the viewer's pointer at the host;
text copied on this side reaches the host while the "Clipboard" item is on and not once it is off;
the "Picture" preset "Light" makes the host stream at half resolution; full screen and back; the
host ending the session shows the session-ended panel, whose "Close" closes the window. The home
window is quit from its tray command and both windows' paint times are printed from the log; the
home window must have kept ticking while the remote window ran. Last, the remote window is opened
once more at 144 DPI for a screenshot. Screenshots go to WORK. Everything talks to 127.0.0.1 only.
Expects DISPLAY and WINEPREFIX (a prefix of its own) set.
usage: remote_check.py TAVRIX_EXE POST_MESSAGE_EXE SET_CLIPBOARD_EXE NATIVE_CLI WORK
"""
import json
import os
import re
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_check import App, check, failures, free_port, wait  # noqa: E402

REMOTE_TITLE = "Tavrix - remote screen"
WM_COMMAND, TRAY_QUIT = 0x0111, 403
# Widget ids (src/ui/home/home_view.h, src/ui/remote/remote_view.h).
CONNECT_ADDRESS, CONNECT = 243, 246
PICTURE_PRESET, MORE, CLIPBOARD, FULL_SCREEN = 406, 414, 409, 411
PANEL_CLOSE, STATUS_TEXT, PICTURE = 420, 421, 423
# The picture area's empty fill; a picture drawn over it differs.
EMPTY = (0x0B, 0x0D, 0x10)
HOST_WIDTH, HOST_HEIGHT = 1280, 720


class RemoteApp(App):
    """The same program, looking at the remote window's widgets instead of the home window's."""
    WINDOWS = (REMOTE_TITLE,)

    def find(self, wid, kind=None, label=None, seconds=10):
        def look():
            for w in self.widgets():
                if w["id"] == wid and (kind is None or w["kind"] == kind) and (label is None or w["label"] == label):
                    return w
            return None
        return wait(look, seconds)


class Host:
    """`tavrix-cli host` with its JSON lines collected as they come."""
    def __init__(self, cli, port, code, *extra):
        self.lines, self.lock = [], threading.Lock()
        self.process = subprocess.Popen([cli, "host", "--port", str(port), "--loopback", "--code", code, *extra],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            try:
                doc = json.loads(line)
            except ValueError:
                continue
            with self.lock:
                self.lines.append(doc)

    def since(self, mark):
        with self.lock:
            return self.lines[mark:]

    def mark(self):
        with self.lock:
            return len(self.lines)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
        self.process.wait()


def remote_window():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + REMOTE_TITLE + "$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def parse_ppm(ppm):
    """(width, height, RGB bytes) of a binary PPM."""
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


def screen_pixels():
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout
    return parse_ppm(subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd, capture_output=True).stdout)


def file_pixels(path):
    return parse_ppm(subprocess.run(["convert", path, "ppm:-"], capture_output=True).stdout)


def box(image, x, y, r=3):
    """The mean colour of the (2r+1)² pixels around x, y: sharp edges scaled by the letterbox
    then count for what they cover, not for where one sample falls."""
    width, height, data = image
    total, n = [0, 0, 0], 0
    for yy in range(max(0, y - r), min(height, y + r + 1)):
        for xx in range(max(0, x - r), min(width, x + r + 1)):
            o = (yy * width + xx) * 3
            for c in range(3):
                total[c] += data[o + c]
            n += 1
    return tuple(t / max(n, 1) for t in total)


def picture_error(host, screen, rect, mirrored=False):
    """Median and 90th percentile of the colour difference between the host's frame and the
    screen on a 24 x 14 grid, the screen position mapped through the traced picture rectangle
    (mirrored left to right for the control comparison, which must come out far worse)."""
    x, y, w, h = rect["x"], rect["y"], rect["w"], rect["h"]
    hw, hh, _ = host
    errors = []
    for j in range(14):
        for i in range(24):
            u, v = (i + 0.5) / 24, (j + 0.5) / 14
            a = box(host, int(u * hw), int(v * hh), 3)
            su = 1 - u if mirrored else u
            b = box(screen, int(x + su * w), int(y + v * h), max(1, round(3 * w / hw)))
            errors.append(sum(abs(p - q) for p, q in zip(a, b)) / 3)
    errors.sort()
    return statistics.median(errors), errors[int(len(errors) * 0.9)]


def picture_samples(rect):
    screen = screen_pixels()
    samples = []
    for j in range(5):
        for i in range(9):
            samples.append(box(screen, int(rect["x"] + rect["w"] * (i + 0.5) / 9),
                               int(rect["y"] + rect["h"] * (j + 0.5) / 5), 0))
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


def click_at(x, y):
    subprocess.run(["xdotool", "mousemove", str(x - 3), str(y - 3)], check=False)
    time.sleep(0.2)
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=False)
    time.sleep(0.2)
    subprocess.run(["xdotool", "click", "1"], check=False)
    time.sleep(0.5)


def click_widget(app, wid, kind=None, label=None, until=None):
    for _ in range(3):
        w = app.find(wid, kind, label, 5)
        if not w:
            return False
        click_at(w["x"] + w["w"] // 2, w["y"] + w["h"] // 2)
        if until is None or wait(until, 3):
            return True
    return False


def close_with_panel(remote):
    """Presses the session-ended panel's "Close" until the window is gone (a busy Wine can take a
    few seconds, and now and then loses a click); the seconds it took, or None."""
    began = time.time()
    for _ in range(3):
        if not remote_window():
            break
        w = remote.find(PANEL_CLOSE, "button", "Close", 5)
        if not w:
            break
        click_at(w["x"] + w["w"] // 2, w["y"] + w["h"] // 2)
        if wait(lambda: not remote_window(), 10):
            return time.time() - began
    return None if remote_window() else time.time() - began


def open_remote(home, remote, cli, port, code):
    """Types 127.0.0.1 over the default address and presses "Connect"; the remote window's id."""
    check(home.widget(CONNECT, "Connect", 90) is not None, "the home window shows \"Connect\"")
    # Never the default address: a test talks to this machine only. Under a loaded Wine the first
    # keys after a click are sometimes lost, so the typing is tried again while the field is wrong.
    field = False
    for _ in range(3):
        typed = type_into(home, CONNECT_ADDRESS, "127.0.0.1")
        field = wait(lambda: (home.widget(CONNECT_ADDRESS, None, 1) or {}).get("value") == "127.0.0.1", 10)
        if field:
            break
    check(typed, "the address field takes 127.0.0.1")
    if not check(field, "the address field reads 127.0.0.1"):
        return None
    check(home.click(CONNECT, "Connect", until=remote_window), "\"Connect\" opens the remote window")
    return remote_window()


def windows_paint_lines(log):
    return re.findall(r'Window "([^"]*)": (\d+) frames in (\d+) ticks, ([\d.]+) ms a frame on average, '
                      r'([\d.]+) ms the longest', log)


def log_seconds(line):
    m = re.match(r"\[(\d+):(\d+):(\d+)\.(\d+)", line)
    return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) + int(m[4]) / 1000 if m else None


def session(home, remote, cli, host, port, code, work):
    window = open_remote(home, remote, cli, port, code)
    check(home.settings().get("connect.address") == "127.0.0.1",
          "\"Connect\" dialled the typed address, not the default one")
    if not window:
        return

    # The picture fills the letterbox: most samples are off the empty fill and not all one colour.
    def picture_shown():
        rect = remote.find(PICTURE, "picture", None, 1)
        if not rect:
            return False
        samples = picture_samples(rect)
        drawn = [s for s in samples if max(abs(a - b) for a, b in zip(s, EMPTY)) > 12]
        return len(drawn) >= len(samples) * 2 // 3 and len(set(drawn)) > 5
    check(wait(picture_shown, 40), "the remote window shows the host's picture in the letterbox")
    check(home.widget(CONNECT, "Disconnect", 10) is not None, "the connect panel reads \"Disconnect\"")

    # The status line: the described size and the statistics, with data flowing.
    pattern = re.compile(r"Connected   1280 x 720   (\d+) fps   (\d+) kbit/s   (\d+) ms")
    def statistics_shown():
        w = remote.find(STATUS_TEXT, "text", None, 1)
        m = pattern.match(w["label"]) if w else None
        return m and int(m[2]) > 0 and w["label"]
    status = wait(statistics_shown, 20)
    check(bool(status), "the status line shows the statistics (%s)" % status)

    # Pixels against the host's own frame, saved by a headless viewer of the same share.
    reference = os.path.join(work, "host-frame.bmp")
    if os.path.exists(reference):
        os.remove(reference)
    subprocess.run([cli, "view", "127.0.0.1", "--port", str(port), "--code", code, "--duration", "3",
                    "--save", reference], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    rect = remote.find(PICTURE, "picture", None, 5)
    if check(os.path.exists(reference) and rect is not None, "the host's frame and the picture's place are known"):
        subprocess.run(["xdotool", "mousemove", "5", "995"], check=False)  # off the picture
        time.sleep(1)
        host_frame, screen = file_pixels(reference), screen_pixels()
        median, p90 = picture_error(host_frame, screen, rect)
        mirrored, mirrored_p90 = picture_error(host_frame, screen, rect, mirrored=True)
        print("     picture %dx%d at %d,%d: error median %.1f, 90%% %.1f; mirrored: median %.1f, 90%% %.1f"
              % (rect["w"], rect["h"], rect["x"], rect["y"], median, p90, mirrored, mirrored_p90), flush=True)
        check(median < 8 and p90 < 24 and mirrored_p90 > 2 * p90 + 10,
              "the remote window's pixels match the host's frame at the mapped positions")
    remote.screenshot("remote-window")

    # The viewer's pointer: over the picture it shows at the host, off it it goes.
    rect = remote.find(PICTURE, "picture", None, 5)
    mark = host.mark()
    for k in range(6):
        subprocess.run(["xdotool", "mousemove", str(rect["x"] + rect["w"] // 3 + 10 * k),
                        str(rect["y"] + rect["h"] // 2)], check=False)
        time.sleep(0.15)
    seen = wait(lambda: any(d.get("annotations", {}).get("pointers", 0) >= 1 for d in host.since(mark)), 10)
    check(seen, "the pointer over the picture arrives at the host")

    # Clipboard: copied here reaches the host while "Clipboard" is on, not once it is off.
    def clipboard_at_host(text, seconds):
        return wait(lambda: any(d.get("event") == "ClipboardReceived" and d.get("text") == text
                                for d in host.since(0)), seconds)
    env = dict(os.environ, WINEDEBUG="-all")
    subprocess.run(["wine", remote.clipboard_exe, "tavrix clipboard one"], env=env, capture_output=True)
    check(clipboard_at_host("tavrix clipboard one", 15), "text copied on the viewer's side arrives at the host")
    toggled = click_widget(remote, MORE, "button", "...", until=lambda: remote.find(CLIPBOARD, "toggle", None, 1))
    toggled = toggled and click_widget(remote, CLIPBOARD, "toggle", None,
                                       until=lambda: (remote.find(CLIPBOARD, "toggle", None, 1) or {}).get("value")
                                       == "off")
    check(toggled, "the \"Clipboard\" item in the \"...\" menu turns off")
    click_widget(remote, MORE, "button", "...", until=lambda: not remote.find(CLIPBOARD, "toggle", None, 1))
    subprocess.run(["wine", remote.clipboard_exe, "tavrix clipboard two"], env=env, capture_output=True)
    check(not clipboard_at_host("tavrix clipboard two", 6), "with \"Clipboard\" off the copied text stays here")

    # Full screen and back.
    before = geometry(window)
    check(click_widget(remote, FULL_SCREEN, "button", "Full screen  F11",
                       until=lambda: geometry(window)[2:] == (1600, 1000)),
          "\"Full screen  F11\" makes the window cover the screen")
    time.sleep(1)
    remote.screenshot("remote-full-screen")
    subprocess.run(["xdotool", "mousemove", "800", "15"], check=False)  # the compact toolbar shows near the top
    check(click_widget(remote, FULL_SCREEN, "button", "Exit full screen  F11",
                       until=lambda: geometry(window)[2:] == before[2:]),
          "\"Exit full screen  F11\" brings the window back to its size")

    # The "Picture" preset: "Light" asks for half resolution, and the host streams 640 x 360.
    opened = click_widget(remote, PICTURE_PRESET, "dropdown", None,
                          until=lambda: remote.find(PICTURE_PRESET, "dropdown-item", "Light", 1))
    chosen = opened and click_widget(remote, PICTURE_PRESET, "dropdown-item", "Light",
                                     until=lambda: (remote.find(PICTURE_PRESET, "dropdown", None, 1) or {})
                                     .get("value") == "Light")
    check(chosen, "the \"Picture\" list takes \"Light\"")
    half = wait(lambda: (remote.find(PICTURE, "picture", None, 1) or {}).get("label") == "640x360" and
                "640 x 360" in (remote.find(STATUS_TEXT, "text", None, 1) or {}).get("label", ""), 20)
    check(half, "with \"Light\" the host streams its picture at 640 x 360")

    # The host ends the session: the panel shows, and its "Close" closes the window.
    host.stop()
    check(remote.widget(PANEL_CLOSE, "Close", 30) is not None, "the host ending shows the session-ended panel")
    remote.screenshot("remote-ended")
    # The window may go before it draws another frame: its being gone is the proof.
    took = close_with_panel(remote)
    check(took is not None, "\"Close\" closes the remote window (%.1f s)" % (took or 0))
    check(home.widget(CONNECT, "Connect", 20) is not None, "the connect panel reads \"Connect\" again")


def kill_app(app):
    if app.process and app.process.poll() is None:
        app.process.kill()
        app.process.wait()


def stop_all(home, host):
    """Whatever a check leaves running: the host it started and the program."""
    if host:
        host.stop()
    kill_app(home)


def report(what):
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all %s checks passed" % what)


def quit_home(home):
    home.post(WM_COMMAND, TRAY_QUIT, 0)
    check(home.wait_exit(30) == 0, "the tray's \"Quit\" ends the program with 0")


def set_dpi(dpi):
    env = dict(os.environ, WINEDEBUG="-all")
    for key in (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts"):
        subprocess.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                       env=env, capture_output=True)
    # The prefix's server keeps the old value: it goes, and the next start reads the new one.
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    time.sleep(1)


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    exe, poster, clipboard_exe, cli, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    home = App(exe, poster, work)
    remote = RemoteApp(exe, poster, work)
    remote.clipboard_exe = clipboard_exe
    code = "TEST42"
    home.forget()

    host = None
    try:
        # 96 DPI: the whole walk.
        port = free_port()
        # Only the port and code are set: the address field keeps its default until the test types over it.
        home.write_settings({"connect.mode": 0, "connect.port": str(port), "connect.code": code})
        host = Host(cli, port, code, "--source", "synthetic:1280x720:caret", "--fps", "15", "--share-clipboard")
        home.start()
        session(home, remote, cli, host, port, code, work)
        quit_home(home)
        log = home.log()
        lines = windows_paint_lines(log)
        for title, frames, ticks, average, longest in lines:
            print("     paint times, %s: %s frames, %s ms average, %s ms longest, %s ticks"
                  % (title, frames, average, longest, ticks), flush=True)
        # A window starved of its timer paints on (the engine's events ask for paints) but hardly
        # ticks: before the message loop caught up on held-back ticks the remote window painted
        # 151 frames in 2 ticks and the home window stalled behind it.
        for title in ("Tavrix", REMOTE_TITLE):
            mine = [(int(f), int(t)) for name, f, t, _, _ in lines if name == title]
            if check(bool(mine), "the log has the paint times of \"%s\"" % title):
                frames, ticks = mine[-1]
                check(ticks * 3 >= frames, "\"%s\" kept ticking beside the other window (%d ticks, %d frames)"
                      % (title, ticks, frames))

        # 144 DPI: the remote window once more, for the screenshot.
        set_dpi(144)
        port = free_port()
        home.write_settings({"connect.mode": 0, "connect.port": str(port), "connect.code": code})
        host = Host(cli, port, code, "--source", "synthetic:1280x720:video", "--fps", "15")
        home.start()
        window = open_remote(home, remote, cli, port, code)
        if window:
            check(wait(lambda: remote.find(PICTURE, "picture", None, 1), 40) is not None,
                  "at 144 DPI the remote window shows the picture")
            time.sleep(2)
            remote.screenshot("remote-window-144dpi")
        host.stop()
        check(remote.widget(PANEL_CLOSE, "Close", 30) is not None, "at 144 DPI the session-ended panel shows")
        quit_home(home)
    finally:
        set_dpi(96)
        stop_all(home, host)
    report("remote-window")


if __name__ == "__main__":
    main()
