"""What the desktop tests share: the device emulator in the test LAN's device
namespace, the ardel program with a working directory of its own, its log,
and waiting on a condition with a deadline.

The tests run inside scripts/netns-run.sh (ctest does that for the label
"lan"): ARDEL_DEV_NS names the device namespace, ARDEL_DEVSIM and
ARDEL_PROGRAM the binaries, ARDEL_SOURCE_DIR the source tree.
"""

import json
import os
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time


class TestFailure(Exception):
    pass


def fail(message):
    raise TestFailure(message)


def env_path(name):
    value = os.environ.get(name, "")
    if not value:
        fail(f"{name} is not set (ctest sets it; the test runs inside scripts/netns-run.sh)")
    return value


def wait_until(predicate, timeout, what, interval=0.1):
    """Polls predicate until it returns a true value, which is returned; the
    deadline is generous, for a loaded two-core machine."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def stop_process(proc, sig=signal.SIGTERM, timeout=20):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(sig)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def plain_device(ip, mac, owner, name, version):
    return {"ip": ip, "mac": mac, "owner": owner, "name": name, "version": version}


class Devsim:
    """The device emulator in the device namespace, started with a config and
    ready once it says so (its sockets are bound then)."""

    def __init__(self, workdir, devices):
        self.config = os.path.join(workdir, "devsim.json")
        with open(self.config, "w", encoding="utf-8") as f:
            json.dump({"devices": devices}, f, ensure_ascii=False)
        self.output = ""
        self.proc = None

    def __enter__(self):
        ns = env_path("ARDEL_DEV_NS")
        exe = env_path("ARDEL_DEVSIM")
        self.proc = subprocess.Popen(["ip", "netns", "exec", ns, exe, "--config", self.config],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        # Its sockets are bound once it says "ready".
        deadline = time.monotonic() + 60
        while "ready" not in self.output:
            if time.monotonic() >= deadline:
                fail(f"the device emulator did not get ready: {self.output}")
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.2)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    self.proc.wait()
                    fail(f"the device emulator ended with {self.proc.returncode}: {self.output}")
                self.output += chunk.decode(errors="replace")
        return self

    def __exit__(self, *exc):
        stop_process(self.proc)


class Ardel:
    """The ardel program started in a working directory of its own, where it
    writes Ardel.log (and a crash report)."""

    def __init__(self, workdir, env):
        self.workdir = workdir
        self.env = env
        self.proc = None
        self.stderr_path = os.path.join(workdir, "ardel.stderr")

    def start(self):
        program = env_path("ARDEL_PROGRAM")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([program], cwd=self.workdir, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self.stderr, stderr=subprocess.STDOUT, preexec_fn=no_core_dump)
        return self

    def stop(self, sig=signal.SIGTERM):
        stop_process(self.proc, sig)
        if self.proc is not None and not self.stderr.closed:
            self.stderr.close()

    def output(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def log(self):
        try:
            with open(os.path.join(self.workdir, "Ardel.log"), "rb") as f:
                return f.read().decode("cp1250", errors="replace")
        except OSError:
            return ""

    def wait_for_refresh(self, versions, timeout=120):
        """The first refresh has ended once every device's version answer is
        in the log (the answers come last)."""
        def done():
            if self.proc.poll() is not None:
                fail(f"ardel ended with {self.proc.returncode} before its first refresh:\n{self.output()}")
            text = self.log()
            return all(f'"{v}"' in text for v in versions)
        wait_until(done, timeout, "the first refresh (every version answer in Ardel.log)")

    def crash_reports(self):
        return sorted(n for n in os.listdir(self.workdir) if re.match(r"Ardel-crash-.*\.txt$", n))


def desktop_id():
    """The component id of the AppStream metadata, which names the desktop
    entry; the window system must get it as the app id."""
    metainfo = os.path.join(env_path("ARDEL_SOURCE_DIR"), "packaging", "ardel.metainfo.xml")
    with open(metainfo, encoding="utf-8") as f:
        m = re.search(r"<id>([^<]+)</id>", f.read())
    if not m:
        fail(f"no <id> in {metainfo}")
    return m.group(1)


def private_runtime_dir(workdir):
    path = os.path.join(workdir, "xdg")
    os.mkdir(path, 0o700)
    return path


def run(main):
    """Runs a test's main(workdir) and turns its failure into exit code 1.
    ARDEL_KEEP_WORKDIR=1 keeps the working directory (logs, reports) and
    prints where it is."""
    if os.environ.get("ARDEL_KEEP_WORKDIR") == "1":
        workdir = tempfile.mkdtemp(prefix="ardel-desktop.")
        print(f"working directory: {workdir}", flush=True)
        _run(main, workdir)
        return
    with tempfile.TemporaryDirectory(prefix="ardel-desktop.") as workdir:
        _run(main, workdir)


def _run(main, workdir):
    try:
        main(workdir)
    except TestFailure as e:
        print(f"FAIL: {e}", flush=True)
        sys.exit(1)
