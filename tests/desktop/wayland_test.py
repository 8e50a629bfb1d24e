#!/usr/bin/python3
"""ardel as a native Wayland client of a headless weston on the test LAN.

The compositor's protocol log (weston's "proto" log scope) shows what the
window system received: the main window's xdg_toplevel must carry the app id
of the desktop entry (the shell matches windows to entries by it) and the
exact caption. Two ends:

  exit   SIGTERM ends ardel as its exit button does: exit code 0, and the
         log holds the whole refresh and ends with a whole line;
  crash  SIGSEGV: the crash reporter's dialog is a Wayland window of its own
         with the same app id and the crashed window's caption, and the log
         ends with the reporter's line.
"""

import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_lan import (Ardel, Devsim, desktop_id, fail, plain_device, private_runtime_dir, run,  # noqa: E402
                         stop_process, wait_until)

CAPTION = "Ardel - Kelvara Device Detector v1.24"
SOCKET = "ardel-wayland-test"

DEVICES = [
    plain_device("10.77.128.51", "0.26.75.12.5.51", "Kft", "Kazán", "AV 1.51"),
    plain_device("10.78.128.52", "0.26.75.12.5.52", "Kft", "Szivattyú", "AV 1.52"),
]
VERSIONS = [d["version"] for d in DEVICES]


class Weston:
    """A headless weston whose log has every protocol message. The kiosk
    shell starts no helper clients of its own, so every client in the log is
    one of ours."""

    def __init__(self, workdir, runtime_dir):
        self.log_path = os.path.join(workdir, "weston.log")
        self.runtime_dir = runtime_dir
        self.proc = None

    def start(self):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so", f"--socket={SOCKET}",
             "--idle-time=0", "--no-config", f"--log={self.log_path}", "--logger-scopes=log,proto"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        # A client that connects once the socket is there and the shell is
        # being loaded gets the shell's globals: weston serves it only after.
        socket = os.path.join(self.runtime_dir, SOCKET)
        wait_until(lambda: self.alive() and os.path.exists(socket) and "kiosk-shell" in self.log(), 120,
                   "weston's socket and shell")
        return self

    def alive(self):
        if self.proc.poll() is not None:
            fail(f"weston ended with {self.proc.returncode}:\n{self.log()[-3000:]}")
        return True

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        stop_process(self.proc)


TOPLEVEL_REQUEST = re.compile(
    r"\[proto\] client (0x[0-9a-f]+) rq (?:xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)\)"
    r"|xdg_toplevel@(\d+)\.(set_app_id|set_title)\((.*)\))$", re.MULTILINE)


def toplevels(log):
    """Every xdg_toplevel the compositor was asked for, in the order the
    clients asked, with the app id and title it received last. (A client's
    address in the log may come again for a later client.)"""
    found, current = [], {}
    for m in TOPLEVEL_REQUEST.finditer(log):
        client, new_id, id_, request, argument = m.groups()
        if new_id is not None:
            current[(client, new_id)] = {"client": client, "id": new_id, "app_id": None, "title": None}
            found.append(current[(client, new_id)])
        elif (client, id_) in current:
            current[(client, id_)]["app_id" if request == "set_app_id" else "title"] = argument.strip('"')
    return found


def window_of(weston, title, after=-1, timeout=120):
    """The first toplevel past index after with this title, once it has its
    app id as well; with its index."""
    def find():
        weston.alive()
        for i, t in enumerate(toplevels(weston.log())):
            if i > after and t["title"] == title and t["app_id"] is not None:
                return i, t
        return None
    return wait_until(find, timeout, f'a Wayland toplevel titled "{title}"')


def check_run(workdir, end):
    runtime_dir = private_runtime_dir(workdir)
    expected_id = desktop_id()
    weston = Weston(workdir, runtime_dir).start()
    try:
        with Devsim(workdir, DEVICES):
            env = dict(os.environ, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=SOCKET, XDG_RUNTIME_DIR=runtime_dir)
            env.pop("DISPLAY", None)
            ardel = Ardel(workdir, env).start()
            try:
                ardel.wait_for_refresh(VERSIONS)
                index, window = window_of(weston, CAPTION)
                print(f"{end}: main window: client {window['client']} xdg_toplevel@{window['id']} "
                      f"app_id \"{window['app_id']}\" title \"{window['title']}\"")
                if window["app_id"] != expected_id:
                    fail(f'the main window\'s app id is "{window["app_id"]}", the desktop entry is {expected_id}.desktop')
                before = ardel.log()
                if end == "exit":
                    ardel.stop(signal.SIGTERM)
                    if ardel.proc.returncode != 0:
                        fail(f"ardel ended with {ardel.proc.returncode} on SIGTERM:\n{ardel.output()}")
                else:
                    ardel.proc.send_signal(signal.SIGSEGV)
                    ardel.proc.wait(60)
                    if ardel.proc.returncode != -signal.SIGSEGV:
                        fail(f"ardel ended with {ardel.proc.returncode} on SIGSEGV:\n{ardel.output()}")
                    # The reporter's dialog: a window of its own, titled with
                    # the crashed window's caption, with the same app id.
                    _, dialog = window_of(weston, CAPTION, after=index)
                    print(f"{end}: crash dialog: client {dialog['client']} xdg_toplevel@{dialog['id']} "
                          f"app_id \"{dialog['app_id']}\" title \"{dialog['title']}\"")
                    if dialog["app_id"] != expected_id:
                        fail(f'the crash dialog\'s app id is "{dialog["app_id"]}", not {expected_id}')
                    if len(ardel.crash_reports()) != 1:
                        fail(f"expected one crash report, found {ardel.crash_reports()}")
            finally:
                ardel.stop(signal.SIGKILL)
            after = ardel.log()
    finally:
        weston.stop()

    # Nothing written before the end is lost, and no line is cut.
    if not after.startswith(before):
        fail("Ardel.log lost lines it had before the program ended")
    if not after.endswith("\r\n"):
        fail(f"Ardel.log ends in the middle of a line: {after[-200:]!r}")
    for v in VERSIONS:
        if f'"{v}"' not in after:
            fail(f"Ardel.log lacks the version answer {v}")
    last = after.rstrip("\r\n").split("\r\n")[-1]
    if end == "crash" and "Programhiba: " not in last:
        fail(f"the reporter's line is not the last of Ardel.log: {last}")
    print(f"{end}: Ardel.log complete: {len(after.splitlines())} lines, last: {last}")


def main(workdir):
    for end in ("exit", "crash"):
        sub = os.path.join(workdir, end)
        os.mkdir(sub)
        check_run(sub, end)
    print("wayland: app id and caption reached the compositor; the log is complete")


if __name__ == "__main__":
    run(main)
