"""The native program killed at any moment of a large create or apply, on
the disks its temporary file takes different forms on: the ordinary folder
(ext4 on most machines) and a tmpfs, where the file has no name until the
commit, and exFAT through FUSE (exfat-fuse, from an image on a loop device),
which makes no unnamed files, so that the file is a hidden .tavrix-XXXXXX;
and a job whose /proc is hidden (a mount namespace of its own), which must
take the named way too and still succeed.

Each job (a create and an apply, each onto a free name and over an old
output) is killed with SIGKILL at moments spread over a whole run, once
its temporary file is seen (at work), and at the commit's own calls (strace
kills it as it enters linkat, rename, renameat2 or link). The verdict comes
from the files alone, never from the moment: the output's name holds the old
output (or nothing, for a free name) or the whole new one, and beside it
there is nothing where the file had no name; the one state the kernel leaves
no way to avoid, a kill between the commit's linkat to a hidden name and its
rename over the old output, leaves the whole new file under that hidden name
and the old output in place, and is told as such. On exFAT at most one named
temporary file is left. Then every signal that ends a process by default and
can be caught is sent to a job held still at work: it leaves no temporary
file, the old output, and a process dead by that signal.

    python3 native_kills_test.py PROGRAM

Exit code 0 when all passed, 1 on a failure, 77 (skipped) when a disk could
not be mounted (not root, no /dev/fuse, a tool missing), which it says after
the disks that ran; under CI=true such a machine fails instead.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The disks test's helper beside this file tells a job at work by the file
# it holds without a name.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from held_job import holds_unnamed_file  # noqa: E402

SKIPPED = 77
PREFIX = ".tavrix-"

program = os.path.realpath(sys.argv[1])
failures = []
not_run = []
disk = ""


def fail(message):
    failures.append("[%s] %s" % (disk, message))
    print("FAIL [%s] %s" % (disk, message), flush=True)


def temporaries(folder):
    return sorted(name for name in os.listdir(folder) if name.startswith(PREFIX))


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def start(folder, arguments, wrapper=()):
    return subprocess.Popen(list(wrapper) + [program] + arguments, cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=no_core_dump)


def catch_at_work(child, folder, named_only=False):
    """Holds the child still (SIGSTOP) as soon as its temporary file exists;
    True when it was caught so, False when it ended first."""
    while child.poll() is None:
        if temporaries(folder) or (not named_only and holds_unnamed_file(child.pid, folder)):
            os.kill(child.pid, signal.SIGSTOP)
            return True
        time.sleep(0.0005)
    return False


def content(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except OSError:
        return None


def described(data):
    return "no file" if data is None else "%d bytes" % len(data)


class Job:
    def __init__(self, label, arguments, output, whole, old):
        self.label = label
        self.arguments = arguments
        self.output = output
        self.whole = whole  # the whole new output
        self.old = old  # the old output's bytes, None for a free name

    def prepare(self, folder):
        path = os.path.join(folder, self.output)
        if os.path.lexists(path):
            os.unlink(path)
        if self.old is not None:
            with open(path, "wb") as file:
                file.write(self.old)

    def judge(self, folder, label, unnamed, status=None):
        """Checks what the kill left; returns the temporaries it found."""
        left = content(os.path.join(folder, self.output))
        names = temporaries(folder)
        if left != self.old and left != self.whole:
            fail("%s: the name holds %s, neither the old output (%s) nor the whole new one (%d)"
                 % (label, described(left), described(self.old), len(self.whole)))
        if status is not None and status == 0 and left != self.whole:
            fail("%s: the job succeeded but the name holds %s" % (label, described(left)))
        window = (len(names) == 1 and self.old is not None and left == self.old and
                  content(os.path.join(folder, names[0])) == self.whole)
        if unnamed and names and not window:
            fail("%s: left beside the outputs: %s" % (label, " ".join(names)))
        if not unnamed and len(names) > 1:
            fail("%s: more than one temporary file left: %s" % (label, " ".join(names)))
        for name in names:
            os.unlink(os.path.join(folder, name))
        return names, window


def kill_and_wait(child, number=signal.SIGKILL):
    """Sends the signal (and SIGCONT after any other) to the child, unless
    it has ended; its status as Popen tells it (-N: killed by signal N)."""
    try:
        child.send_signal(number)
        if number != signal.SIGKILL:
            child.send_signal(signal.SIGCONT)
    except ProcessLookupError:
        pass
    try:
        return child.wait(timeout=120)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        return None


def make_inputs(folder):
    """A create of 8 MiB files with every fourth byte changed (a patch of
    some 12 MiB) and the apply of that patch to a copy of 24 MiB: each
    takes some tenths of a second."""
    size = 8 << 20
    unmodified = bytearray(os.urandom(size))
    modified = bytearray(unmodified)
    for i in range(0, size, 4):
        modified[i] ^= 0x5A
    target = bytes(unmodified) + os.urandom(16 << 20)
    for name, data in (("orig.bin", unmodified), ("game.bin", modified),
                       ("target.bin", target)):
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)


def whole_outputs(folder):
    """The whole new outputs, from runs left alone, and how long each took."""
    started = time.monotonic()
    subprocess.run([program, "-q", "create", "-o", "ref.ips", "orig.bin", "game.bin"],
                   cwd=folder, check=True)
    create_took = time.monotonic() - started
    patch = content(os.path.join(folder, "ref.ips"))
    os.rename(os.path.join(folder, "ref.ips"), os.path.join(folder, "fix.ips"))
    started = time.monotonic()
    subprocess.run([program, "-q", "apply", "-o", "ref.bin", "fix.ips", "target.bin"],
                   cwd=folder, check=True)
    apply_took = time.monotonic() - started
    patched = content(os.path.join(folder, "ref.bin"))
    os.unlink(os.path.join(folder, "ref.bin"))
    return patch, create_took, patched, apply_took


def jobs_on(folder):
    patch, create_took, patched, apply_took = whole_outputs(folder)
    old = b"old output"
    return [
        (Job("create over an old patch (-f)", ["-q", "-f", "create", "orig.bin", "game.bin"],
             "game.ips", patch, old), create_took),
        (Job("create onto a free name (-n)",
             ["-q", "-n", "-o", "new.ips", "create", "orig.bin", "game.bin"], "new.ips", patch, None),
         create_took),
        (Job("apply over an old copy (-o)", ["-q", "-o", "out.bin", "apply", "fix.ips", "target.bin"],
             "out.bin", patched, old), apply_took),
        (Job("apply onto a free name (-n)", ["-q", "-n", "-o", "free.bin", "apply",
                                             "fix.ips", "target.bin"], "free.bin", patched, None),
         apply_took),
    ]


# The commit's calls, at each of which strace kills the job as it enters.
COMMIT_CALLS = ["linkat", "rename", "renameat2", "link"]


def kills(folder, unnamed, wrapper=()):
    """Every kind of kill of every job on the disk at folder."""
    jobs = jobs_on(folder)
    windows = 0
    for job, took in jobs:
        # Spread over a whole run, from before it starts to after its end.
        for percent in (0, 3, 10, 25, 50, 75, 90, 100, 130):
            job.prepare(folder)
            child = start(folder, job.arguments, wrapper)
            time.sleep(took * percent / 100.0)
            status = kill_and_wait(child)
            windows += job.judge(folder, "%s killed after %d %% of a run" % (job.label, percent),
                                 unnamed, status)[1] and unnamed
        # Once its temporary file exists: surely at work. A machine so busy
        # that the job ran whole before it was seen gets a few tries.
        caught = False
        for _ in range(5):
            if caught:
                break
            job.prepare(folder)
            child = start(folder, job.arguments, wrapper)
            caught = catch_at_work(child, folder)
            status = kill_and_wait(child)
            names, window = job.judge(folder, job.label + " killed at work", unnamed, status)
            windows += window and unnamed
            if caught and not unnamed and len(names) != 1:
                fail("%s killed at work: %d named temporary files, expected its one"
                     % (job.label, len(names)))
        if not caught:
            fail(job.label + ": never caught at work")
        # At the commit's calls.
        if shutil.which("strace") is None:
            if "strace: missing (scripts/setup.sh installs it)" not in not_run:
                not_run.append("strace: missing (scripts/setup.sh installs it)")
            continue
        for call in COMMIT_CALLS:
            job.prepare(folder)
            child = start(folder, job.arguments,
                          ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                           "-e", "inject=%s:signal=SIGKILL:when=1" % call] + list(wrapper))
            child.wait()
            names, window = job.judge(folder, "%s killed entering %s" % (job.label, call),
                                      unnamed)
            left = content(os.path.join(folder, job.output))
            # Where the file has no name, its commit is a linkat, then for an
            # old output a rename: killed entering either, the name still
            # holds what it held.
            if unnamed and (call == "linkat" or call == "rename" and job.old is not None) and \
                    left != job.old:
                fail("%s killed entering %s: the name holds %s, not what it held"
                     % (job.label, call, described(left)))
            if unnamed and call == "rename" and job.old is not None and not window:
                fail("%s killed entering rename: no whole new file under a hidden name"
                     % job.label)
            windows += window and unnamed
            if window and unnamed and call != "rename":
                fail("%s killed entering %s: the old output and a whole new file beside it"
                     % (job.label, call))
    if windows and unnamed:
        print("  (%d kills between the commit's linkat and its rename: the whole new file "
              "left under its hidden name beside the old output)" % windows)


def signal_numbers():
    """Every signal that ends a process by default and can be caught."""
    names = ["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGPIPE", "SIGALRM", "SIGUSR1",
             "SIGUSR2", "SIGXCPU", "SIGXFSZ", "SIGPWR", "SIGVTALRM", "SIGPROF", "SIGIO",
             "SIGSTKFLT", "SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT", "SIGTRAP",
             "SIGSYS"]
    numbers = [getattr(signal, name) for name in names if hasattr(signal, name)]
    numbers += [signal.SIGRTMIN, signal.SIGRTMIN + 1, (signal.SIGRTMIN + signal.SIGRTMAX) // 2,
                signal.SIGRTMAX]
    return numbers


def signals(folder, unnamed):
    """Each signal sent to a job held still at work, over an old output."""
    job = jobs_on(folder)[0][0]
    for number in signal_numbers():
        label = "%s, signal %d (%s)" % (job.label, number, signal.strsignal(number))
        status = None
        for _ in range(5):
            job.prepare(folder)
            child = start(folder, job.arguments)
            if catch_at_work(child, folder):
                status = kill_and_wait(child, number)
                break
            child.wait()
        if status is None:
            fail(label + ": never caught at work")
            continue
        if status != -number:
            fail("%s: ended with status %s, not by the signal" % (label, status))
        if content(os.path.join(folder, job.output)) != job.old:
            fail(label + ": the old output is not as it was")
        names = temporaries(folder)
        if names:
            fail("%s: left beside the outputs: %s" % (label, " ".join(names)))
        for name in names:
            os.unlink(os.path.join(folder, name))


def on_disk(label, folder, unnamed):
    global disk
    disk = label
    print("== %s (%s, temporary file %s)" % (
        label, subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True,
                              text=True).stdout.strip(), "unnamed" if unnamed else "named"),
        flush=True)
    make_inputs(folder)
    kills(folder, unnamed)
    signals(folder, unnamed)


def without_proc(folder):
    """A job whose /proc is an empty tmpfs: it makes a named temporary file,
    which a kill at work leaves (one), and succeeds when left alone."""
    global disk
    disk = "no /proc"
    print("== the ordinary folder, the job's /proc hidden", flush=True)
    # Only the namespace's own /proc is made private before the tmpfs goes
    # over it: where the root is no mount point (a chroot), unshare cannot
    # change the propagation of the whole tree, and a mount over a shared
    # /proc would reach the machine's.
    hide = ["unshare", "--mount", "--propagation", "unchanged", "sh", "-c",
            'mount --make-private /proc && mount -t tmpfs none /proc && exec "$@"', "sh"]
    jobs = jobs_on(folder)
    for job, _ in jobs:
        job.prepare(folder)
        child = start(folder, job.arguments, hide)
        seen = catch_at_work(child, folder, named_only=True)
        status = kill_and_wait(child)
        names, _ = job.judge(folder, job.label + " killed at work", False, status)
        if not seen or len(names) != 1:
            fail("%s: no named temporary file seen at work (%d left)" % (job.label, len(names)))
        job.prepare(folder)
        status = subprocess.run(hide + [program] + job.arguments, cwd=folder).returncode
        if status != 0 or content(os.path.join(folder, job.output)) != job.whole:
            fail("%s: exit code %d, the name holds %s" % (
                job.label, status, described(content(os.path.join(folder, job.output)))))
        if temporaries(folder):
            fail(job.label + ": left beside the outputs: " + " ".join(temporaries(folder)))


def main():
    work = tempfile.mkdtemp(prefix="tavrix-kills.")
    mounts = []
    loops = []
    try:
        ordinary = os.path.join(work, "folder")
        os.mkdir(ordinary)
        on_disk("ordinary folder", ordinary, True)
        if os.geteuid() != 0:
            not_run.extend(["tmpfs: needs root", "exfat-fuse: needs root",
                            "no /proc: needs root"])
            return
        without_proc(ordinary)
        shutil.rmtree(ordinary)

        tmpfs = os.path.join(work, "tmpfs")
        os.mkdir(tmpfs)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m", "none", tmpfs]).returncode:
            not_run.append("tmpfs: mount -t tmpfs failed")
        else:
            mounts.append(tmpfs)
            on_disk("tmpfs", tmpfs, True)

        tools = ["mkfs.exfat", "mount.exfat-fuse", "losetup"]
        missing = [tool for tool in tools if shutil.which(tool) is None]
        if missing:
            not_run.append("exfat-fuse: missing " + " ".join(missing) +
                           " (scripts/setup.sh installs them)")
        elif not os.path.exists("/dev/fuse"):
            not_run.append("exfat-fuse: no /dev/fuse")
        else:
            image = os.path.join(work, "exfat.img")
            with open(image, "wb") as file:
                file.truncate(192 << 20)
            mounted = os.path.join(work, "exfat")
            os.mkdir(mounted)
            made = subprocess.run(["mkfs.exfat", image], capture_output=True).returncode == 0
            attached = subprocess.run(["losetup", "-f", "--show", image], capture_output=True,
                                      text=True) if made else None
            if not made or attached.returncode != 0:
                not_run.append("exfat-fuse: no image or no free loop device")
            else:
                loops.append(attached.stdout.strip())
                if subprocess.run(["mount.exfat-fuse", loops[-1], mounted],
                                  capture_output=True).returncode != 0:
                    not_run.append("exfat-fuse: mounting failed")
                else:
                    mounts.append(mounted)
                    on_disk("exfat-fuse", mounted, False)
    finally:
        for mounted in mounts:
            if subprocess.run(["umount", mounted], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", mounted], capture_output=True)
        for device in loops:
            subprocess.run(["losetup", "-d", device], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
if not_run:
    print("not run: " + "; ".join(not_run))
    sys.exit(1 if os.environ.get("CI") == "true" else SKIPPED)
print("every kill left the old output or the whole new one")
