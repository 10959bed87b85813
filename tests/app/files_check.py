#!/usr/bin/env python3
"""Chat and files in tavrix.exe's windows under Wine, driven through the interface trace and xdotool.

1. The remote window against a Linux-built `tavrix-cli host --accept-files DIR --chat` on
   127.0.0.1: "Chat" shows once the host offers the extras; a line the host types arrives with the
   unread badge, "Chat" opens the panel that shows it, and a line typed there reaches the host;
   "Send files..." opens the system's file dialog, the path is typed into it, and the host saves
   the file, identical.
2. The home window while sharing, against a Linux-built `tavrix-cli view --send FILE --chat`: the
   accept prompt "NAME wants to send you 1 file (SIZE)" shows, "Accept" lets the file into the
   prefix's Downloads\\Tavrix, identical; the zone identifier stream is looked for beside it (Wine
   keeps none on a Unix file system: then the attempt must have been harmless, and the log says
   what happened); the chat card shows the viewer's line and sends one back.
Screenshots go to WORK. Everything talks to 127.0.0.1 only. Expects DISPLAY and WINEPREFIX set.
usage: files_check.py TAVRIX_EXE POST_MESSAGE_EXE NATIVE_CLI WORK
"""
import glob
import hashlib
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_check import App, check, free_port, wait  # noqa: E402
from remote_check import (Host, RemoteApp, click_at, click_widget, close_with_panel, kill_app,  # noqa: E402
                          open_remote, quit_home, report, remote_window)

# Widget ids (src/ui/remote/remote_view.h, src/ui/home/home_view.h, src/ui/extras/extras_view.h).
CHAT, SEND_FILES_REMOTE, CHAT_BADGE = 424, 425, 426
REMOTE_EXTRAS = 430
START_STOP, SEND_FILES_HOME = 165, 280
HOME_EXTRAS = 0x20000
FIELD, SEND, ACCEPT, DECLINE, CHAT_LAST, PROMPT_TEXT = 0, 1, 2, 3, 5, 6


def state(extras, row):
    return extras + 18 + 3 * row


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_file(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Viewer(Host):
    """`tavrix-cli view` with its JSON lines collected as they come."""
    def __init__(self, cli, port, code, *extra):  # noqa: super's arguments differ
        self.lines, self.lock = [], threading.Lock()
        self.process = subprocess.Popen([cli, "view", "127.0.0.1", "--port", str(port), "--code", code, *extra],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        threading.Thread(target=self._read, daemon=True).start()


def say(owner, text):
    """A chat line on the headless side's standard input; False when it has ended."""
    try:
        owner.process.stdin.write(text + "\n")
        owner.process.stdin.flush()
        return True
    except (BrokenPipeError, OSError, ValueError):
        return False


def chat_from(owner, text, mark=0):
    return any(d.get("chat", {}).get("text") == text for d in owner.since(mark))


def transfer_states(owner, mark=0):
    return [d["transfer"]["state"] for d in owner.since(mark) if "transfer" in d]


def type_keys(text):
    subprocess.run(["xdotool", "type", "--delay", "60", text], check=False)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Return"], check=False)


def dialog_window(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True,
                         text=True).stdout.split()
    return out[0] if out else None


def remote_part(home, remote, cli, work):
    port, code = free_port(), "TEST42"
    inbox = os.path.join(work, "host-inbox")
    os.makedirs(inbox, exist_ok=True)
    for old in glob.glob(os.path.join(inbox, "*")):
        os.remove(old)
    home.write_settings({"connect.mode": 0, "connect.port": str(port), "connect.code": code})
    host = Host(cli, port, code, "--source", "synthetic:1280x720:caret", "--fps", "10", "--accept-files", inbox,
                "--chat", "--name", "Helpdesk")
    try:
        home.start()
        home.widget(START_STOP, None, 90)
        time.sleep(1)
        home.screenshot("home-start")
        if not open_remote(home, remote, cli, port, code):
            return
        check(remote.find(CHAT, "button", "Chat", 40) is not None, "the toolbar shows \"Chat\" once the host offers it")
        check(remote.find(SEND_FILES_REMOTE, "button", "Send files...", 5) is not None,
              "the toolbar shows \"Send files...\"")

        # A line from the host: the badge counts it, the panel shows it.
        check(say(host, "Hello from the host"), "the host takes a chat line")
        check(remote.find(CHAT_BADGE, "text", "1", 20) is not None, "the unread badge reads 1")
        check(click_widget(remote, CHAT, "button", "Chat",
                           until=lambda: remote.find(REMOTE_EXTRAS + CHAT_LAST, "text", None, 1)),
              "\"Chat\" opens the chat panel")
        last = remote.find(REMOTE_EXTRAS + CHAT_LAST, "text", None, 5) or {}
        check(last.get("label", "").endswith(": Hello from the host"),
              "the chat panel shows the host's line (%s)" % last.get("label"))
        check(remote.find(CHAT_BADGE, "text", None, 1) is None, "the badge is gone with the panel open")

        # A line back, typed into the panel's field.
        mark = host.mark()
        field = remote.find(REMOTE_EXTRAS + FIELD, "textfield", None, 5)
        if field:
            click_at(field["x"] + field["w"] // 2, field["y"] + field["h"] // 2)
        type_keys("Thanks, I see it")
        check(wait(lambda: chat_from(host, "Thanks, I see it", mark), 20), "the host receives the line typed in the panel")
        time.sleep(1)
        remote.screenshot("remote-chat")

        # "Send files...": the system's dialog, the path typed into it.
        sample = os.path.join(work, "sample-to-host.bin")
        make_file(sample, 300_000)
        mark = host.mark()
        check(click_widget(remote, SEND_FILES_REMOTE, "button", "Send files...",
                           until=lambda: dialog_window("Send files to the other side")),
              "\"Send files...\" opens the file dialog")
        time.sleep(1.5)
        remote.screenshot("remote-file-dialog")
        type_keys(windows_path(sample))
        done = wait(lambda: "complete" in transfer_states(host, mark) or "failed" in transfer_states(host, mark), 60)
        check(done and "complete" in transfer_states(host, mark),
              "the host reports the transfer complete (%s)" % transfer_states(host, mark))
        received = os.path.join(inbox, "sample-to-host.bin")
        check(os.path.exists(received) and sha(received) == sha(sample), "the host's copy is identical")
        check(remote.find(state(REMOTE_EXTRAS, 0), "text", "Sent.", 20) is not None, "the transfer reads \"Sent.\"")
        time.sleep(1)
        remote.screenshot("remote-sent")
        host.stop()
        close_with_panel(remote)
        quit_home(home)
    finally:
        host.stop()
        kill_app(home)


def home_part(home, cli, work):
    port, code = free_port(), "TEST42"
    home.write_settings({"share.port": str(port), "share.requireCode": True, "share.code": code})
    sample = os.path.join(work, "from-viewer.txt")
    make_file(sample, 120_000)
    downloads = None
    for user in sorted(glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*"))):
        if os.path.basename(user) != "Public":
            downloads = os.path.join(user, "Downloads", "Tavrix")
    for old in glob.glob(os.path.join(downloads, "from-viewer*")):
        os.remove(old)
    viewer = None
    try:
        home.start()
        check(home.click(START_STOP, "Start sharing", closes=True), "press \"Start sharing\"")
        check(wait(lambda: ("Sharing started on port %d" % port) in home.log(), 30), "the host listens on the port")
        viewer = Viewer(cli, port, code, "--name", "Vera", "--send", sample, "--chat")
        prompt = home.widget(HOME_EXTRAS + PROMPT_TEXT, None, 40)
        check(prompt is not None and prompt["label"].startswith("Vera wants to send you 1 file ("),
              "the accept prompt asks (%s)" % (prompt or {}).get("label"))
        time.sleep(1)
        home.screenshot("home-offer")
        check(not os.path.exists(os.path.join(downloads, "from-viewer.txt")), "nothing lands before \"Accept\"")
        check(home.click(HOME_EXTRAS + ACCEPT, "Accept", closes=True), "\"Accept\" answers the prompt")
        target = os.path.join(downloads, "from-viewer.txt")
        check(wait(lambda: os.path.exists(target) and sha(target) == sha(sample), 60),
              "the file lands in the prefix's Downloads\\Tavrix, identical")
        check(not glob.glob(os.path.join(downloads, "*.tavrix-part")), "no partial file is left")
        zone = [p for p in os.listdir(downloads) if "Zone.Identifier" in p] if os.path.isdir(downloads) else []
        log_zone = [line for line in home.log().splitlines() if "one" in line and "dentifier" in line]
        print("     zone identifier beside the file: %s; log: %s" % (zone or "none (no alternate streams here)",
                                                                     log_zone[-1:] or "nothing"), flush=True)
        check(home.widget(state(HOME_EXTRAS, 0), "Received.", 20) is not None, "the transfer reads \"Received.\"")

        # The chat card: the viewer's line, and one back.
        check(say(viewer, "Here is the log"), "the viewer takes a chat line")
        last = home.widget(HOME_EXTRAS + CHAT_LAST, "Vera: Here is the log", 20)
        check(last is not None, "the chat card shows the viewer's line")
        mark = viewer.mark()
        field = home.widget(HOME_EXTRAS + FIELD)
        if check(field is not None, "the chat card has its text field"):
            click_at(field["x"] + field["w"] // 2, field["y"] + field["h"] // 2)
            type_keys("Got it, thanks")
            check(wait(lambda: chat_from(viewer, "Got it, thanks", mark), 20), "the viewer receives the line typed")
        time.sleep(1)
        home.screenshot("home-chat")
        quit_home(home)
    finally:
        if viewer:
            viewer.stop()
        kill_app(home)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    exe, poster, cli, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    home = App(exe, poster, work)
    remote = RemoteApp(exe, poster, work)
    for name in ("settings.json", "tavrix.log"):
        if os.path.exists(os.path.join(home.data, name)):
            os.remove(os.path.join(home.data, name))
    remote_part(home, remote, cli, work)
    home_part(home, cli, work)
    check(remote_window() is None, "no remote window is left")
    report("chat and files")


if __name__ == "__main__":
    main()
