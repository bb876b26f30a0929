#!/usr/bin/env python3
"""A killed tavrix.exe under Wine leaves no temporary file behind.

The program's temporary file is one whose delete disposition is set from
the moment it exists until the commit, so that the system deletes it when
the process dies. Three jobs are killed (kill -9 of the program's process)
at many moments: a create over an old patch, an apply over a read-only old
copy, and the same apply in a folder whose Windows path has 248 bytes or
more, whose temporary file lies in a folder above it; the applies' patch
is small, so that their commit follows the end of the copy. The moments are
found from the files, not from the clock alone: as soon as the temporary
file has appeared, and as soon as it has reached the whole output's size
(the end of the copy, just before the commit), each followed by a spread of
short delays; spread over the time of a whole run; and, over a read-only
old copy, at once should that copy ever be seen writable under its name.

After every kill, once the wineserver has let go of the test's files, the
files alone decide:
  - the output's name holds the old file or the whole new one, and the old
    file was never written (a hard link to it keeps its bytes);
  - an old file still under the name is still read-only where it was;
  - no tav*.tmp is left anywhere below the work folder. Two moments remain
    at which the system cannot delete the file for the program, each
    between two calls in a row: as the file is made, before its
    disposition is set (an empty tav*.tmp), and at the commit over an old
    file, between clearing the disposition and the rename (one tav*.tmp
    holding exactly the whole new output while the name still holds the
    old file). Anything else left is a failure.
Each job must have been killed at least a few times while its temporary
file existed, or the moments missed the job's work.
  kill_leaves_nothing_wine.py TAVRIX_EXE
"""
import glob
import hashlib
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

exe = os.path.abspath(sys.argv[1])
root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
wine_exec = os.path.join(root, "scripts", "wine-exec")
prefix = os.environ.get("WINEPREFIX")
if not prefix:
    sys.exit("WINEPREFIX must name the test prefix")

failures = []


def fail(text):
    print("FAIL: " + text, flush=True)
    failures.append(text)


def digest(data):
    return hashlib.sha256(data).hexdigest()


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


# The prefix's wineserver: the process at work in the prefix's server folder,
# server-<device>-<inode> of the prefix.
info = os.stat(prefix)
server_folder = "server-%x-%x" % (info.st_dev, info.st_ino)


def wineserver_pids():
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/cwd" % entry).endswith("/" + server_folder):
                pids.append(entry)
        except OSError:
            pass
    return pids


def held_by_server(work):
    held = []
    for pid in wineserver_pids():
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                try:
                    target = os.readlink("/proc/%s/fd/%s" % (pid, fd))
                except OSError:
                    continue
                if target.startswith(work + "/"):
                    held.append(target)
        except OSError:
            pass
    return held


def settle(work):
    """Waits until the wineserver holds no file of the work folder: a killed
    program's handles are closed (and a file whose deletion was pending is
    deleted) once the wineserver has seen it die, and a rename it asked for
    before is done or dropped by then."""
    for _ in range(6000):
        if not held_by_server(work):
            return
        time.sleep(0.01)
    fail("the wineserver still holds files of the test open: %s" % held_by_server(work))


work = tempfile.mkdtemp(prefix="tavrix-kill-")
files = os.path.join(work, "my roms")
os.makedirs(files)

# 16 MiB, and a copy with every fourth byte changed: a patch of 24 MiB; the
# file to be patched has 48 MiB.
generator = random.Random(11)
unmodified = bytearray(generator.randbytes(16 << 20))
modified = bytearray(unmodified)
for i in range(0, len(modified), 4):
    modified[i] ^= 0x5A
with open(os.path.join(files, "orig.bin"), "wb") as f:
    f.write(unmodified)
with open(os.path.join(files, "game.bin"), "wb") as f:
    f.write(modified)
with open(os.path.join(files, "target.bin"), "wb") as f:
    f.write(bytes(unmodified) + generator.randbytes(32 << 20))
# Five bytes changed: the patch of the applies is small, so that their
# commit follows the end of the copy at once.
for offset in (0, 1 << 20, 5 << 20, 9 << 20, (16 << 20) - 1):
    unmodified[offset] ^= 0xFF
with open(os.path.join(files, "small.bin"), "wb") as f:
    f.write(unmodified)
del unmodified, modified

OLD = b"old output"
old_link = os.path.join(work, "old-output-link")

# The folders where temporary files may appear: the output's folder and
# those above it, up to the work folder.
deep = files
while 2 + len(deep) < 248:
    room = min(50, 248 - 2 - len(deep) - 1)
    deep = os.path.join(deep, "d" * room)
os.makedirs(deep)
watched = []
folder = deep
while folder.startswith(work):
    watched.append(folder)
    folder = os.path.dirname(folder)


def temporaries():
    found = []
    for folder in watched:
        found += glob.glob(os.path.join(glob.escape(folder), "tav*.tmp"))
    return found


def put_old_output(output, read_only):
    settle(work)
    for path in (output, old_link):
        if os.path.exists(path):
            os.chmod(path, 0o644)
            os.remove(path)
    with open(output, "wb") as f:
        f.write(OLD)
    os.link(output, old_link)
    if read_only:
        os.chmod(output, 0o444)


def writable(path):
    return os.stat(path).st_mode & (stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH) != 0


def start(args):
    return subprocess.Popen([wine_exec, os.path.basename(exe)] + args, cwd=os.path.dirname(exe),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def spin(seconds):
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        pass


def run_killed(args, trigger, whole_size, delay, output):
    """One run, killed delay seconds after its trigger: "start" (the start
    itself), "appeared" (a temporary file exists), "whole" (a temporary file
    has the whole output's size), "unlocked" (the old output, still under
    its name, has lost its read-only state, which it must never do: the
    kill then comes before the rename that was to follow). 1 when the kill
    came while a temporary file existed."""
    before = set(temporaries())
    old_inode = os.stat(output).st_ino
    program = start(args)
    seen = False
    while program.poll() is None:
        if trigger == "start":
            break
        if trigger == "unlocked":
            try:
                info = os.stat(output)
            except OSError:
                continue
            if info.st_ino == old_inode and info.st_mode & 0o222:
                break
            continue
        new = [p for p in temporaries() if p not in before]
        if new and trigger == "appeared":
            seen = True
            break
        if new and trigger == "whole":
            try:
                if any(os.stat(p).st_size >= whole_size for p in new):
                    seen = True
                    break
            except OSError:
                pass
    spin(delay)
    at_work = seen and bool(set(temporaries()) - before)
    if program.poll() is None:
        os.kill(program.pid, signal.SIGKILL)
    program.wait()
    return at_work


def judge(label, output, whole, read_only):
    settle(work)
    left = read(output)
    if left != whole and left != OLD:
        fail("%s: the output's name holds neither the old file nor the whole new one (%s)"
             % (label, "no file" if left is None else "%d bytes" % len(left)))
    if read(old_link) != OLD:
        fail("%s: the old output was written in place" % label)
    if left == OLD and read_only and writable(output):
        fail("%s: the old output kept its bytes but lost its read-only state" % label)
    # 0: nothing left; 1: left at the commit; 2: left as it was made.
    window = 0
    left_over = temporaries()
    for path in left_over:
        data = read(path)
        if data == whole and left == OLD and len(left_over) == 1:
            # Killed between clearing the disposition and the rename.
            window = 1
        elif data == b"" and len(left_over) == 1:
            # Killed between making the file and setting its disposition.
            window = 2
        else:
            fail("%s: a temporary file is left: %s (%s)" % (label, os.path.relpath(path, work),
                 "unreadable" if data is None else "%d bytes" % len(data)))
        os.chmod(path, 0o644)
        os.remove(path)
    return window


def kill_job(name, args, output, read_only):
    put_old_output(output, read_only)
    started = time.monotonic()
    code = start(args).wait()
    took = time.monotonic() - started
    if code != 0:
        fail("%s: a run left alone failed (exit code %d)" % (name, code))
        return
    whole = read(output)
    print("%s: a whole run takes %d ms, the output has %d bytes" % (name, took * 1000, len(whole)),
          flush=True)
    if read_only and not writable(output):
        fail("%s: the replaced copy is read-only" % name)
    judge(name + " left alone", output, whole, read_only)
    moments = [("appeared", d / 1000) for d in (0, 1, 3, 10, 30, 100)]
    moments += [("whole", d / 1000) for d in (0, 0.2, 0.5, 1, 2, 3, 5, 8, 12, 20, 40)]
    moments += [("start", took * p / 100) for p in (10, 30, 50, 70, 90, 95, 100, 105, 110, 130)]
    if read_only:
        moments += [("unlocked", 0)] * 10
    at_work = 0
    windows = [0, 0, 0]
    for trigger, delay in moments:
        put_old_output(output, read_only)
        at_work += run_killed(args, trigger, len(whole), delay, output)
        windows[judge("%s killed %.1f ms after %s" % (name, delay * 1000, trigger),
                      output, whole, read_only)] += 1
    print("%s: %d of %d kills came while its temporary file existed; %d in the commit itself, "
          "%d as the file was made" % (name, at_work, len(moments), windows[1], windows[2]),
          flush=True)
    if at_work < 3:
        fail("%s: only %d kills came while the job was at work" % (name, at_work))
    # A run left alone after the kills still writes the whole output.
    put_old_output(output, read_only)
    if start(args).wait() != 0 or read(output) != whole:
        fail("%s: the run after the kills did not write the whole output" % name)
    judge(name + " left alone after the kills", output, whole, read_only)


try:
    w = windows_path(files)
    kill_job("create over an old patch",
             ["/c", w + "\\orig.bin", w + "\\game.bin"], os.path.join(files, "game.ips"), False)
    if start(["/c", w + "\\orig.bin", w + "\\small.bin"]).wait() != 0:
        fail("the small patch could not be made")
    settle(work)
    os.rename(os.path.join(files, "small.ips"), os.path.join(files, "fix.ips"))
    kill_job("apply over a read-only old copy",
             ["/a", w + "\\fix.ips", w + "\\target.bin"], os.path.join(files, "fix.bin"), True)
    shutil.copyfile(os.path.join(files, "fix.ips"), os.path.join(deep, "fix.ips"))
    kill_job("apply in a folder of %d bytes" % (2 + len(deep)),
             ["/a", windows_path(deep) + "\\fix.ips", w + "\\target.bin"],
             os.path.join(deep, "fix.bin"), True)
finally:
    settle(work)
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("killed runs: nothing left but the old output or the whole new one")
