"""Runs the native program with its standard error on a terminal whose
output is held, as Ctrl+S holds it: the job stops at its first progress
line, which comes once its temporary file exists and before that file
takes the output's name. While it is held, a file or a folder is made under
the output's name; then the terminal goes on and the job ends. No timing
decides anything: the job cannot pass the held line, whatever the machine's
load.

    python3 held_job.py FOLDER WHAT NAME PROGRAM [ARGUMENT...]

FOLDER is the output's folder, watched for the temporary file: a named one
(.tavrix-*), or one without a name that the program holds open there (its
/proc/PID/fd link reads "FOLDER/#INODE (deleted)");
WHAT is "file" (NAME gets the bytes "newcomer\\n"), "folder" (NAME is made
a folder) or "kill" (the job is killed with SIGKILL; NAME is not used). The
program runs in the current folder with this standard output; what it wrote
to the terminal after its last cleared line (the result line) goes to this
standard error, and its exit code is this one's. A job that
ends before its temporary file is seen ends this with 125 and says so."""
import glob
import os
import signal
import sys
import termios
import time

# The terminal's "clear the line" that comes before the result line.
CLEAR_LINE = b"\r\x1b[K"
NOT_HELD = 125


def holds_unnamed_file(pid, folder):
    """True when the process holds a file without a name in folder: its
    /proc/PID/fd link reads "FOLDER/#INODE (deleted)"."""
    prefix = os.path.join(os.path.realpath(folder), "#")
    try:
        descriptors = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for descriptor in descriptors:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, descriptor))
        except OSError:
            continue
        if target.startswith(prefix) and target.endswith(" (deleted)"):
            return True
    return False


def main():
    folder, what, name, program = sys.argv[1:5]
    arguments = sys.argv[4:]
    master, terminal = os.openpty()
    termios.tcflow(terminal, termios.TCOOFF)
    child = os.fork()
    if child == 0:
        os.dup2(terminal, 2)
        os.close(master)
        os.close(terminal)
        os.execv(program, arguments)
    held = False
    status = None
    while not held and status is None:
        if glob.glob(os.path.join(glob.escape(folder), ".tavrix-*")) or holds_unnamed_file(
            child, folder
        ):
            held = True
            break
        done, code = os.waitpid(child, os.WNOHANG)
        if done:
            status = code
        else:
            time.sleep(0.001)
    if held:
        if what == "kill":
            os.kill(child, signal.SIGKILL)
        elif what == "folder":
            os.mkdir(name)
        else:
            with open(name, "wb") as newcomer:
                newcomer.write(b"newcomer\n")
    termios.tcflow(terminal, termios.TCOON)
    os.close(terminal)
    shown = b""
    while True:
        try:
            block = os.read(master, 4096)
        except OSError:  # EIO: the program has closed the terminal
            break
        if not block:
            break
        shown += block
    if status is None:
        status = os.waitpid(child, 0)[1]
    sys.stderr.buffer.write(shown.rsplit(CLEAR_LINE, 1)[-1].replace(b"\r\n", b"\n"))
    if not held:
        sys.stderr.write("held_job: the job ended before its temporary file was seen\n")
        return NOT_HELD
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
