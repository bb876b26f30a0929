#!/usr/bin/env python3
"""info --json against info's text form: each object parsed by Python's
json, every figure the same as its line (numbers as numbers, offsets as
numbers where the lines have hex, checksums in lower case, none as null),
every file object with the same keys, and names, escaped in the lines,
given back byte for byte (os.fsencode of the JSON string). With -r, the
array "record" first, each record as its "record:" line, the rest of the
object as without -r; a damaged patch keeps the text form's records, exit
status and failure line."""
import json
import os
import re
import subprocess
import sys
import tempfile

PROGRAM = os.path.abspath(sys.argv[1])
HEX_KEYS = {"lowest offset written", "highest offset written"}
NAME_KEYS = {"patch", "file"}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(arguments, folder):
    done = subprocess.run([PROGRAM] + arguments, cwd=folder, capture_output=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def unescape(text):
    """A name as the lines escape it, back to its bytes."""
    out = bytearray()
    i = 0
    simple = {ord("\\"): b"\\", ord("n"): b"\n", ord("r"): b"\r", ord("t"): b"\t"}
    while i < len(text):
        if text[i] == ord("\\"):
            if text[i + 1] == ord("x"):
                out += bytes([int(text[i + 2:i + 4], 16)])
                i += 4
            else:
                out += simple[text[i + 1]]
                i += 2
        else:
            out.append(text[i])
            i += 1
    return bytes(out)


def text_lines(out):
    """The lines as (key, value bytes), names unescaped where marked."""
    values = {}
    for line in out.split(b"\n")[:-1]:
        marked = line.startswith(b"\\")
        if marked:
            line = line[1:]
        key, value = line.split(b": ", 1)
        key = key.decode()
        values[key] = unescape(value) if marked else value
    return values


def json_key(key):
    return re.sub("[ -]", "_", key)


def same_figure(key, text, value):
    """Whether the line's value and the JSON value tell the same."""
    if key in NAME_KEYS:
        return isinstance(value, str) and os.fsencode(value) == text
    text = text.decode()
    if key == "patched":
        return False  # "applying fails: ..." is compared under its own key
    if text == "none" and key != "size change":
        return value is None
    if key in HEX_KEYS:
        return value == int(text, 16)
    if key.endswith(("crc32", "md5", "sha1")):
        return value == text.lower() and value == value.lower()
    if key == "size change":
        if text == "none":
            return value == 0
        number = int(text.split()[-1])
        return value == (number if text.startswith("lengthens") else -number)
    if key in ("already holds patch", "beneath header holds patch"):
        return value is text.startswith("yes")
    if key == "patched header warning":
        return value is True
    if key == "made for":
        return value == "headered"
    if key == "copier header":
        return value == text.split(",")[0]
    if re.fullmatch("[0-9]+", text):
        return type(value) is int and value == int(text)
    return False


def compare(arguments, folder, label):
    status, out, err = run(["info"] + arguments, folder)
    json_status, json_out, json_err = run(["info", "--json"] + arguments, folder)
    check(status == 0 and json_status == 0, f"{label}: exit {status}/{json_status} {err!r}")
    lines = json_out.decode("utf-8").splitlines()
    check(len(lines) == 1, f"{label}: {len(lines)} JSON lines")
    if len(lines) != 1:
        return {}
    member = json.loads(lines[0])
    text = text_lines(out)
    for key, value in text.items():
        if key in ("patched", "beneath header"):
            failing_key = json_key(key + " applying fails") if key != "patched" else "applying_fails"
            check(member.get(failing_key) == value.decode().split(": ", 1)[1],
                  f"{label}: {key}: applying fails")
            continue
        check(json_key(key) in member, f"{label}: no key for {key}")
        check(same_figure(key, value, member.get(json_key(key))),
              f"{label}: {key}: {value!r} against {member.get(json_key(key))!r}")
    # Every key of the JSON stands for a line, or is null where the line is left out.
    for key, value in member.items():
        if key not in {json_key(k) for k in text} and key not in (
                "applying_fails", "beneath_header_applying_fails"):
            check(value is None, f"{label}: {key} is {value!r} with no line")
    return member


RECORD_LINE = re.compile(rb"record: ([0-9A-F]{6,}) ([0-9]+) (plain|run-length)(?: ([0-9A-F]{2}))?")


def records_of_lines(out):
    """The "record:" lines as the JSON form's records, in their order."""
    records = []
    for line in out.split(b"\n")[:-1]:
        if not line.startswith(b"record: "):
            continue
        found = RECORD_LINE.fullmatch(line)
        check(found is not None, f"record line {line!r}")
        if found is None:
            continue
        offset, length, kind, value = found.groups()
        records.append({"offset": int(offset, 16), "length": int(length), "kind": kind.decode(),
                        "byte": None if value is None else int(value, 16)})
    return records


def parsed(line, label):
    """The object of a line, or None (and a failure) when it does not parse."""
    try:
        return json.loads(line)
    except ValueError as error:
        check(False, f"{label}: {error}: {line!r}")
        return None


def compare_records(arguments, folder, label):
    """info -r --json: the records equal the lines' (json.dumps compares
    types and key order too, so 1 is not true nor "1"), and the members
    after them are those of the object without -r, in the same order."""
    status, out, err = run(["info", "-r"] + arguments, folder)
    json_status, json_out, json_err = run(["info", "-r", "--json"] + arguments, folder)
    _, plain_out, _ = run(["info", "--json"] + arguments, folder)
    check(status == 0 and json_status == 0, f"{label}: exit {status}/{json_status} {json_err!r}")
    lines = json_out.decode("utf-8").splitlines()
    check(len(lines) == 1, f"{label}: {len(lines)} JSON lines with -r")
    if len(lines) != 1:
        return
    member = parsed(lines[0], label)
    without = parsed(plain_out, label)
    if member is None or without is None:
        return
    check("record" not in without, f"{label}: a record key without -r")
    check(list(member)[:1] == ["record"], f"{label}: -r keys {list(member)}")
    check(json.dumps(member.get("record")) == json.dumps(records_of_lines(out)),
          f"{label}: {member.get('record')} against the lines {out!r}")
    check(member.get("records") == len(records_of_lines(out)), f"{label}: records count")
    rest = {key: value for key, value in member.items() if key != "record"}
    check(json.dumps(rest) == json.dumps(without), f"{label}: {rest} against {without}")


def compare_damaged(folder):
    """A patch that fails while read: the same exit status and failure
    line as the text form; with the patch alone one object holding only the
    records read before the damage (none: nothing printed, as the lines),
    with a FILE nothing on standard output."""
    damaged = {
        # Cut inside its third record, after two whole ones.
        "cut3.ips": bytes.fromhex("5041544348 000001 0002 4142 0A0000 0000 0003 EE 000100 00"),
        # Cut before any record is whole.
        "cut0.ips": bytes.fromhex("5041544348 0000"),
        "nomagic.ips": bytes.fromhex("5041544358 000001 0001 41 454F46"),
        # Four bytes after the end marker, once a record has been read.
        "after.ips": bytes.fromhex("5041544348 000005 0001 41 454F46 01020304"),
    }
    rows = [
        (["cut3.ips"], 2),
        (["cut0.ips"], 0),
        (["nomagic.ips"], 0),
        (["after.ips"], 1),
        (["cut3.ips", "small.bin"], None),
        (["after.ips", "headered.smc"], None),
    ]
    for name, data in damaged.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    for arguments, listed in rows:
        label = " ".join(arguments)
        status, out, err = run(["info", "-r"] + arguments, folder)
        json_status, json_out, json_err = run(["info", "-r", "--json"] + arguments, folder)
        check(status == 1 and json_status == 1, f"{label}: exit {status}/{json_status}")
        check(err != b"" and json_err == err, f"{label}: {json_err!r} against {err!r}")
        records = records_of_lines(out)
        check(len(records) == (listed or 0), f"{label}: {len(records)} record lines")
        if not records:
            check(json_out == b"", f"{label}: {json_out!r} with no record read")
            continue
        lines = json_out.decode("utf-8").splitlines()
        check(len(lines) == 1, f"{label}: {len(lines)} JSON lines")
        member = parsed(lines[0], label) if len(lines) == 1 else {}
        check(json.dumps(member) == json.dumps({"record": records}),
              f"{label}: {member} against {records}")


def main():
    with tempfile.TemporaryDirectory() as folder:
        def write(name, data):
            with open(os.path.join(folder, os.fsdecode(name)), "wb") as f:
                f.write(data)

        patches = {
            "plain.ips": bytes.fromhex("5041544348 000002 0001 78 000100 0000 012C 00 454F46"),
            "empty.ips": bytes.fromhex("5041544348 454F46"),
            "cut.ips": bytes.fromhex("5041544348 000010 0002 4142 454F46 000200"),
            "far.ips": bytes.fromhex("5041544348 0007D0 0003 414243 454F46"),
            "badcut.ips": bytes.fromhex("5041544348 454F46 100000"),
            # Made for a headered file: a truncation to 1 KiB and 512.
            "headered.ips": bytes.fromhex("5041544348 000010 0002 4142 454F46 000600"),
            # Runs: of 0xFF at an offset past 0xFFFF, of no bytes, of zeros
            # over a plain record, and an offset whose hex has letters only.
            "runs.ips": bytes.fromhex("5041544348 0A1B2C 0000 0005 FF 000003 0000 0000 7F "
                                      "000000 0004 31323334 000001 0000 0002 00 "
                                      "FEDCBA 0001 99 454F46"),
        }
        for name, data in patches.items():
            write(name, data)
        files = {
            b"small.bin": bytes(range(256)) * 4,
            b"headered.smc": bytes(512) + bytes(range(256)) * 4,
            # A copier's size, but a first block that is no header.
            b"possible.smc": bytes(range(1, 256)) * 6 + bytes(6),
            b"new\nline\ttab\x1b[31m back\\slash.bin": b"ABCDEFGH",
            b"bad\xffbyte \xc3\xa9.bin": b"ABCDEFGH" * 100,
        }
        for name, data in files.items():
            write(name, data)
        keys = None
        for patch in patches:
            compare([patch], folder, patch)
            for name in files:
                member = compare([patch, os.fsdecode(name)], folder, f"{patch} {name!r}")
                keys = keys or list(member)
                check(list(member) == keys, f"{patch} {name!r}: keys {list(member)}")
        for patch in patches:
            for arguments in ([patch], [patch, "small.bin"], [patch, "headered.smc"]):
                compare_records(arguments, folder, "-r " + " ".join(arguments))
        compare_damaged(folder)
        # The check-only form: one object per FILE.
        status, out, _ = run(["info", "--json", "--expect=" + "00" * 20, "plain.ips", "small.bin",
                              os.fsdecode(b"bad\xffbyte \xc3\xa9.bin")], folder)
        objects = [json.loads(line) for line in out.decode().splitlines()]
        check(status == 1, f"--expect: exit {status}")
        check([o.get("match") for o in objects] == ["no", "no"], f"--expect: {objects}")
        check(len(objects) == 2 and
              os.fsencode(objects[-1].get("file", "")) == b"bad\xffbyte \xc3\xa9.bin",
              "--expect name")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
