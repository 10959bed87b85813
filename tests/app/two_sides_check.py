#!/usr/bin/env python3
"""The whole program on both sides, under Wine: one tavrix.exe shares its screen, another one (its
own Wine prefix, its own X display) connects to it by address and shows that screen; then the
watcher connects by ID through a running Linux-built tavrix-relay.

The sharer presses "Start sharing" with a code; the watcher types 127.0.0.1 over the connect
panel's default address, the port and the code are its saved settings, and "Connect" opens its
remote window, which must show the sharer's screen (its home window) and the statistics. "Stop
sharing" on the sharer then shows the session-ended panel on the watcher's side.

By ID: a share through a relay registers at the relay on its own sharing port, which on one machine
the relay already holds, so the sharer there is a Linux-built `tavrix-cli host` (its relay port is
its own option) registered with the ID; the watcher's connect panel, in "By ID" mode with the relay
127.0.0.1, dials that ID and its remote window shows the host's picture.
Screenshots of both displays go to WORK. Everything talks to 127.0.0.1 only.
usage: two_sides_check.py TAVRIX_EXE POST_MESSAGE_EXE NATIVE_CLI NATIVE_RELAY SHARER_PREFIX
       SHARER_DISPLAY WATCHER_PREFIX WATCHER_DISPLAY WORK
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_check import App, check, free_port, wait  # noqa: E402
from remote_check import (CONNECT, PANEL_CLOSE, PICTURE, STATUS_TEXT, EMPTY, RemoteApp,  # noqa: E402
                          close_with_panel, kill_app, open_remote, picture_samples, remote_window, report)


def iter_lines(process, seen=[]):
    """The host's stdout lines so far (read without blocking once it has printed)."""
    import select
    while select.select([process.stdout], [], [], 0)[0]:
        line = process.stdout.readline()
        if not line:
            break
        seen.append(line)
    return list(seen)

START_STOP = 165
WM_COMMAND, TRAY_QUIT = 0x0111, 403


def start_sharing(sharer):
    """The sharer's program starts and its "Start sharing" is pressed."""
    a = sharer.use()
    a.start()
    check(a.widget(START_STOP, "Start sharing", 90) is not None, "the sharer shows \"Start sharing\"")
    check(a.click(START_STOP, "Start sharing", until=lambda: a.widget(START_STOP, "Stop sharing", 1)),
          "\"Start sharing\" starts sharing")
    return a


class Side:
    """One program with its prefix and display; `use` points the X and Wine tools at it."""
    def __init__(self, kind, exe, poster, prefix, display, work):
        self.prefix, self.display = prefix, display
        self.use()
        self.app = kind(exe, poster, work)
        self.app.trace = os.path.join(work, os.path.basename(prefix) + "-trace.jsonl")

    def use(self):
        os.environ["WINEPREFIX"], os.environ["DISPLAY"] = self.prefix, self.display
        return self.app if hasattr(self, "app") else None


def main():
    if len(sys.argv) != 10:
        sys.exit(__doc__)
    exe, poster, cli, relay_exe, sharer_prefix, sharer_display, watcher_prefix, watcher_display, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    sharer = Side(App, exe, poster, sharer_prefix, sharer_display, work)
    watcher = Side(RemoteApp, exe, poster, watcher_prefix, watcher_display, work)
    # The watcher's home window reads its own trace lines; its remote window the remote's.
    home = Side(App, exe, poster, watcher_prefix, watcher_display, work)
    home.app.trace = watcher.app.trace
    port, code = free_port(), "TWO234"
    for side in (sharer, watcher):
        side.app.forget()
    sharer.app.write_settings({"share.port": str(port), "share.requireCode": True, "share.code": code})
    watcher.app.write_settings({"connect.mode": 0, "connect.port": str(port), "connect.code": code})
    helpers = []
    try:
        a = start_sharing(sharer)

        watcher.use()
        watcher.app.start()
        window = open_remote(home.app, watcher.app, None, port, code)
        check(window is not None, "the watcher's \"Connect\" opens its remote window")
        if window:
            def shown():
                rect = watcher.app.find(PICTURE, "picture", None, 1)
                if not rect or rect["label"] != "1280x800":
                    return False
                samples = picture_samples(rect)
                drawn = [s for s in samples if max(abs(x - y) for x, y in zip(s, EMPTY)) > 12]
                return len(drawn) >= len(samples) // 2 and len(set(drawn)) > 3
            check(wait(shown, 60), "the remote window shows the sharer's 1280 x 800 screen")
            status = wait(lambda: (watcher.app.find(STATUS_TEXT, "text", None, 1) or {}).get("label", "")
                          .startswith("Connected   1280 x 800"), 20)
            check(bool(status), "the watcher's status line shows the connection")
            watcher.app.screenshot("watcher")
            sharer.use()
            check(wait(lambda: re.search(r"\bjoined from 127\.0\.0\.1", a.log()), 20), "the sharer logs the viewer joining")
            a.screenshot("sharer")
            check(a.click(START_STOP, "Stop sharing", until=lambda: a.widget(START_STOP, "Start sharing", 1)),
                  "\"Stop sharing\" stops sharing")
            watcher.use()
            check(watcher.app.find(PANEL_CLOSE, "button", "Close", 30) is not None,
                  "the watcher shows the session-ended panel")
            watcher.app.screenshot("watcher-ended")
            check(close_with_panel(watcher.app) is not None, "the panel's \"Close\" closes the watcher's remote window")
        for side in (watcher, sharer):
            side.use().post(WM_COMMAND, TRAY_QUIT, 0)
            check(side.app.wait_exit(30) == 0, "\"Quit\" ends %s with 0" % os.path.basename(side.prefix))

        # By ID through the relay.
        relay_port, host_port, peer, code2 = free_port(), free_port(), "123456789", "REL234"
        relay = subprocess.Popen([relay_exe, "--bind", "127.0.0.1", "--port", str(relay_port)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        helpers.append(relay)
        host = subprocess.Popen([cli, "host", "--port", str(host_port), "--loopback", "--code", code2,
                                 "--relay", "127.0.0.1:%d" % relay_port, "--id", peer,
                                 "--source", "synthetic:1280x720:video", "--fps", "15"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        helpers.append(host)
        check(wait(lambda: any("Relay ready" in line for line in iter_lines(host)), 20),
              "the Linux-built host registers its ID at the relay")
        watcher.use()
        watcher.app.write_settings({"connect.mode": 1, "relay.server": "127.0.0.1", "connect.port": str(relay_port),
                                    "connect.peerId": "123 456 789", "connect.code": code2})
        watcher.app.start()
        check(home.app.widget(CONNECT, "Connect", 90) is not None, "the watcher shows \"Connect\" again")
        check(home.app.click(CONNECT, "Connect", until=remote_window), "\"Connect\" by ID opens the remote window")
        if remote_window():
            def relayed():
                rect = watcher.app.find(PICTURE, "picture", None, 1)
                return rect and rect["label"] == "1280x720" and (watcher.app.find(STATUS_TEXT, "text", None, 1) or {}) \
                    .get("label", "").startswith("Connected   1280 x 720")
            check(wait(relayed, 60), "by ID through the relay the remote window shows the host's picture")
            watcher.app.screenshot("watcher-by-id")
        host.stdin.close()
        check(watcher.app.find(PANEL_CLOSE, "button", "Close", 30) is not None,
              "the relayed session's end shows the panel")
        watcher.app.post(WM_COMMAND, TRAY_QUIT, 0)
        check(watcher.app.wait_exit(30) == 0, "\"Quit\" ends the watcher with 0")
    finally:
        for helper in helpers:
            if helper.poll() is None:
                helper.kill()
            helper.wait()
        for side in (sharer, watcher):
            kill_app(side.app)
    report("two-sides")


if __name__ == "__main__":
    main()
