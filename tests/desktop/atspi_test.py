#!/usr/bin/python3
"""What a screen reader gets from ardel: the program runs under Xvfb with the
accessibility bus (AT-SPI) on the test LAN, and this test walks the
accessible tree of the main window and of every dialog, each opened the way a
user of a screen reader opens it: a table row selected and a button pressed
through the accessibility interfaces, the password typed into its field, and
the crash dialog after a real fault.

It fails on any push button, check box, text field, table or list (and the
like: spin fields, tab pages) without a name, on a field whose name is not
the text of the label beside it, and on a device table not named "Eszközök"
or whose cells do not read as the texts they show. It prints every object it
walked, so a reviewer can read what a screen reader reads, and a count per
window. On the way it checks that the X11 window's class is the one the
desktop entry names (StartupWMClass).

Runs under dbus-run-session (a session bus of its own, from which the
accessibility bus is started) inside scripts/netns-run.sh.
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_lan import (Ardel, Devsim, desktop_id, fail, plain_device, private_runtime_dir, run,  # noqa: E402
                         stop_process, wait_until)

import pyatspi  # noqa: E402  (Debian's python3-pyatspi)
from gi.repository import GLib  # noqa: E402

CAPTION = "Ardel - Kelvara Device Detector v1.24"
PASSWORD = "titok"

PLAIN = plain_device("10.77.128.61", "0.26.75.12.6.61", "Kft", "Kazán", "AV 1.61")
TAVO = dict(plain_device("10.77.128.62", "0.26.75.12.6.62", "Kft", "Szivattyú", "AV 1"), tavow=62,
            mem_name="Szivattyú", mem_owner="Kft", mem_password=PASSWORD, version_chars="ab123", build=7)
DEVICES = [PLAIN, TAVO]

# Roles a user operates or reads as a whole: each needs a name of its own.
CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "check menu item",
    "text", "entry", "password text", "spin button", "combo box", "slider",
    "table", "tree table", "tree", "list", "list box", "page tab",
}
# Fields named after the label beside them ("IP cím:" names "IP cím").
FIELD_ROLES = {"text", "entry", "password text", "spin button"}
# Cells and headers read as their text; a table's first ones are printed.
CELL_ROLES = {"table cell", "table column header", "table row header", "list item", "tree item"}
CELLS_PRINTED = 60
STARTED = time.monotonic()


class Walk:
    """One window's tree: every object, printed, and the controls counted."""

    def __init__(self, title):
        self.title = title
        self.objects = 0
        self.controls = 0
        self.unnamed = []
        self.mislabelled = []
        self.lines = []

    def visit(self, acc, depth=0, path=""):
        self.objects += 1
        role = acc.getRoleName()
        name = acc.name or ""
        where = f"{path}/{role}" + (f' "{name}"' if name else "")
        if role in CONTROL_ROLES:
            self.controls += 1
            if not name.strip():
                self.unnamed.append(where)
        state = acc.getState()
        flags = "" if state.contains(pyatspi.STATE_VISIBLE) else " (hidden)"
        desc = acc.description or ""
        self.lines.append("  " * depth + f'{role} "{name}"' + (f" -- {desc}" if desc else "") + flags
                          + ("   <-- NO NAME" if role in CONTROL_ROLES and not name.strip() else ""))
        cells = 0
        label = None
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is None:
                continue
            child_role = child.getRoleName()
            if child_role == "label":
                label = (child.name or "").strip()
                label = label[:-1] if label.endswith(":") else None
            elif child_role in FIELD_ROLES and label and not (child.name or "").startswith(label):
                self.mislabelled.append(f'{where}/{child_role} "{child.name or ""}" beside the label "{label}:"')
            if child_role in CELL_ROLES:
                cells += 1
                if cells > CELLS_PRINTED:
                    self.objects += 1
                    continue
                self.visit_cell(child, depth + 1, where)
            else:
                self.visit(child, depth + 1, where)
        if cells > CELLS_PRINTED:
            self.lines.append("  " * (depth + 1) + f"... {cells - CELLS_PRINTED} more cells")

    def visit_cell(self, acc, depth, path):
        self.objects += 1
        self.lines.append("  " * depth + f'{acc.getRoleName()} "{acc.name or ""}"')
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                self.visit(child, depth + 1, path)

    @property
    def named(self):
        return self.controls - len(self.unnamed)

    def report(self):
        print(f"=== {self.title} ({time.monotonic() - STARTED:.1f} s)")
        for line in self.lines:
            print(line)
        print(f"--- {self.title}: {self.objects} objects, {self.controls} controls, {self.named} named, "
              f"{len(self.unnamed)} unnamed", flush=True)


class Session:
    """ardel's application on the accessibility bus, found by its process."""

    def __init__(self, pid):
        self.pid = pid
        self.app = None

    def application(self, timeout=120):
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            desktop.clearCache()
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.pid:
                        return app
                except Exception:  # an application that went away meanwhile
                    continue
            return None
        self.app = wait_until(find, timeout, f"process {self.pid} on the accessibility bus", interval=0.2)
        return self.app

    def window(self, title, timeout=120):
        """The shown top-level window with this title."""
        def find():
            self.app.clearCache()
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                    return w
            return None
        return wait_until(find, timeout, f'the window "{title}"', interval=0.2)

    def shown_titles(self):
        self.app.clearCache()
        windows = (self.app.getChildAtIndex(i) for i in range(self.app.childCount))
        return {w.name for w in windows if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)}

    def new_window(self, before, timeout=120):
        """A window shown since the titles before were taken."""
        def find():
            self.app.clearCache()
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                if w is not None and w.name not in before and w.getState().contains(pyatspi.STATE_SHOWING):
                    return w
            return None
        return wait_until(find, timeout, "a new window", interval=0.2)

    def gone(self, title, timeout=120):
        def hidden():
            self.app.clearCache()
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                    return False
            return True
        wait_until(hidden, timeout, f'the window "{title}" to close', interval=0.2)


def step(text):
    print(f"[{time.monotonic() - STARTED:6.1f} s] {text}", flush=True)


def find(root, role, name=None):
    """The first object of the role (and name) below root, depth first."""
    stack = [root]
    while stack:
        acc = stack.pop()
        acc_role = acc.getRoleName()
        if acc_role == role and (name is None or acc.name == name):
            return acc
        # Cells come and go while a refresh fills the table.
        if acc_role in CELL_ROLES or acc_role == "table":
            continue
        stack.extend(acc.getChildAtIndex(i) for i in reversed(range(acc.childCount)))
    fail(f'no {role} "{name}" in "{root.name}"')


def press(root, name):
    """Presses a button through its action, as a screen reader does."""
    button = find(root, "push button", name)
    wait_until(lambda: button.getState().contains(pyatspi.STATE_ENABLED), 120, f"\"{name}\" to be enabled")
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return
    fail(f'"{name}" offers no Press action')


def cells(table):
    """(row, column, name) of every cell; None while a refresh changes the
    table under the walk (a cell that went away)."""
    try:
        found = []
        for r in range(table.nRows):
            for c in range(table.nColumns):
                cell = table.getAccessibleAt(r, c)
                if cell is None:
                    return None
                found.append((r, c, cell.name))
        return found
    except GLib.Error:
        return None


def select_device(window, ip):
    """Selects the device table's row of the device with this address."""
    table = find(window, "table").queryTable()
    listed = wait_until(lambda: cells(table), 60, "a steady device table")
    rows = [r for r, _, name in listed if name == ip]
    if not rows:
        fail(f"no row of the device table shows {ip}")
    if not table.addRowSelection(rows[0]):
        fail(f"the table refused to select row {rows[0]}")
    wait_until(lambda: table.isRowSelected(rows[0]), 60, f"row {rows[0]} to be selected")


def table_has(window, text):
    listed = cells(find(window, "table").queryTable())
    return listed is not None and any(name == text for _, _, name in listed)


def ardel_idle(window):
    """The buttons are enabled again once an exchange has ended."""
    return find(window, "push button", "Frissítés").getState().contains(pyatspi.STATE_ENABLED)


def check_table(window):
    """The device table is named, and its cells read as the texts they show:
    each device's name and addresses are the names of cells."""
    acc = find(window, "table")
    if acc.name != "Eszközök":
        fail(f'the device table is named "{acc.name}", not "Eszközök"')
    names = {name for _, _, name in wait_until(lambda: cells(acc.queryTable()), 60, "a steady device table")}
    for d in DEVICES:
        for text in (d["ip"], d["name"], d["mac"]):
            if text not in names:
                fail(f'no cell of the device table reads "{text}"')


def process_ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def check_window_class(display):
    """On X11 a shell matches a window to its desktop entry by the window's
    class (WM_CLASS), which the entry names as StartupWMClass."""
    entry = os.path.join(os.environ["ARDEL_SOURCE_DIR"], "packaging", desktop_id() + ".desktop")
    with open(entry, encoding="utf-8") as f:
        wanted = [line.split("=", 1)[1].strip() for line in f if line.startswith("StartupWMClass=")]
    if not wanted:
        fail(f"{entry} names no StartupWMClass")
    env = dict(os.environ, DISPLAY=display)
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True, check=True).stdout
    ids = [line.split()[0] for line in tree.splitlines() if f'"{CAPTION}"' in line]
    if not ids:
        fail(f"no X11 window titled {CAPTION}")
    classes = subprocess.run(["xprop", "-id", ids[0], "WM_CLASS"], env=env, capture_output=True, text=True,
                             check=True).stdout
    print(f"X11 window {ids[0]}: {classes.strip()}; the desktop entry's StartupWMClass: {wanted[0]}")
    if f'"{wanted[0]}"' not in classes.split("=", 1)[-1].split(",")[-1]:
        fail(f"the window's class is not {wanted[0]}: {classes.strip()}")


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    # Xvfb writes its display number once it accepts clients.
    number = b""
    deadline = time.monotonic() + 60
    while not number.endswith(b"\n"):
        if xvfb.poll() is not None or time.monotonic() >= deadline:
            fail("Xvfb did not start")
        chunk = os.read(read_end, 16)
        if not chunk:
            fail("Xvfb closed its display pipe")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def main(workdir):
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        fail("no session bus: run under dbus-run-session")
    walks = []
    xvfb, display = start_xvfb()
    step(f"Xvfb runs on {display}")
    try:
        with Devsim(workdir, DEVICES):
            env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=private_runtime_dir(workdir),
                       # Qt joins the accessibility bus without asking the
                       # desktop's setting first.
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
            env.pop("WAYLAND_DISPLAY", None)
            ardel = Ardel(workdir, env).start()
            step("ardel started")
            try:
                walks = walk_program(ardel, display)
            finally:
                ardel.stop(signal.SIGKILL)
    finally:
        stop_process(xvfb)
    step("ardel, the emulator and Xvfb have ended")

    print("=== summary: objects, controls, named, unnamed")
    for w in walks:
        print(f"{w.title:55} {w.objects:5} {w.controls:5} {w.named:5} {len(w.unnamed):5}")
    unnamed = [u for w in walks for u in w.unnamed]
    if unnamed:
        fail(f"{len(unnamed)} controls without an accessible name:\n  " + "\n  ".join(unnamed))
    mislabelled = [m for w in walks for m in w.mislabelled]
    if mislabelled:
        fail("fields whose name is not their label's:\n  " + "\n  ".join(mislabelled))
    print(f"atspi: {len(walks)} windows walked, every control named")


def walk_program(ardel, display):
    walks = []

    def walk(window):
        w = Walk(window.name)
        w.visit(window)
        w.report()
        walks.append(w)
        return w

    session = Session(ardel.proc.pid)
    session.application()
    step("ardel is on the accessibility bus")
    ardel.wait_for_refresh([d["version"] for d in DEVICES])
    main_window = session.window(CAPTION)
    wait_until(lambda: ardel_idle(main_window), 120, "the first refresh to end")
    step("the first refresh has ended")
    check_table(main_window)
    check_window_class(display)
    walk(main_window)

    def dialog(button, title, close="Vissza"):
        press(main_window, button)
        w = session.window(title)
        walk(w)
        if close:
            press(w, close)
            session.gone(title)
        return w

    dialog("Hálózati beállítás", "Hálózati paraméterek beállítása")
    # The export's save dialog is Qt's own; its window title is Qt's too.
    shown = session.shown_titles()
    press(main_window, "Exportálás")
    save = session.new_window(shown)
    walk(save)
    press(save, "Cancel")
    session.gone(save.name)
    select_device(main_window, PLAIN["ip"])
    dialog("IP cím csere", "IP cím beállítása")
    dialog("MAC cím csere", "MAC cím beállítása")
    dialog("IP cím kiosztás…", "IP cím kiosztás")

    # A TAVOW device with a password: the TAVOW refresh gives its row the
    # TAVOW address; then the program reads the password from the device,
    # asks for it, and on a match opens the settings.
    press(main_window, "Tavow frissítés")
    wait_until(lambda: table_has(main_window, str(TAVO["tavow"])) and ardel_idle(main_window), 120,
               "the TAVOW refresh to fill in the device's TAVOW address")
    select_device(main_window, TAVO["ip"])
    passw = dialog("IP cím csere", "Jelszó bekérése", close=None)
    find(passw, "password text").queryEditableText().setTextContents(PASSWORD)
    press(passw, "Rendben")
    session.gone("Jelszó bekérése")
    settings = session.window("Beállítások")
    walk(settings)
    press(settings, "Vissza")
    session.gone("Beállítások")

    # A fault: the crash reporter shows its dialog, titled with the window's caption.
    ardel.proc.send_signal(signal.SIGSEGV)
    ardel.proc.wait(60)
    reporter = Session(None)

    def crash_dialog():
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.clearCache()
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() == ardel.proc.pid:
                    continue
                for j in range(app.childCount):
                    w = app.getChildAtIndex(j)
                    if w is not None and w.name == CAPTION and w.getState().contains(pyatspi.STATE_SHOWING):
                        reporter.pid, reporter.app = app.get_process_id(), app
                        return w
            except Exception:
                continue
        return None
    crash = wait_until(crash_dialog, 120, "the crash reporter's dialog on the accessibility bus", interval=0.2)
    w = Walk(f"ardel-crashreport: {crash.name}")
    w.visit(crash)
    w.report()
    walks.append(w)
    press(crash, "Bezárás")
    wait_until(lambda: process_ended(reporter.pid), 60, "the crash reporter's dialog to end")
    step("the crash dialog has closed")
    return walks


if __name__ == "__main__":
    run(main)
