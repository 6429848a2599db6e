#!/usr/bin/env python3
"""Checks what a receiver stored of the two runs of receiver-test.sh: every
datagram of both runs, in order, in /var/log/vorlind.log, and nothing of the
monitor's in the stock rules' files or on the logged-in terminal.

usage: check-receiver.py rsyslog|syslog-ng SCRATCH
"""
import os
import re
import sys

HOST = r' H="gw-watch" '


def datagrams(kind):
    """The lines each receiver stores, as patterns, after time and sender."""
    pri = (lambda n: "<%d>" % n) if kind == "rsyslog" else (lambda n: "")
    line_break = "#015#012" if kind == "rsyslog" else "  "  # CR LF as stored
    lines = []

    def message(priority, seq, text, ident):
        lines.append(re.escape(pri(priority)) + "VORLIND:%05d " % seq + text + HOST +
                     r"\(ID=%s\)" % ident)

    started = r"VORLIND\.EXE v2026\.1\.22\.1439 Started\."
    message(7, 1, started, "71001")
    lines.append(r"pinging 10\.62\.0\.2 with 96 bytes of data\.\.\.")
    up = r"10\.62\.0\.2 is Up\. Bytes Rx=72\. Time=\d+ms\. Link change delta=\d+s\."
    message(2, 2, up, "20000")
    # The whole wait, counted in whole ticks, and up to a second late on a loaded machine.
    down = r"10\.62\.0\.2 is Down\. Time=(4,999|5,\d\d\d)ms\. Link change delta=\d+s\."
    message(0, 3, down, "00000")
    message(2, 4, up, "20000")
    stopped = r"VORLIND\.EXE v2026\.1\.22\.1439 Stopped\."
    message(7, 5, stopped, "71002")
    message(7, 1, started, "71001")
    lines.append(r"pinging no-such-host\.invalid with 96 bytes of data\.\.\.")
    for probe in range(4):
        message(1, 2 + 2 * probe, r"Socket Error # 1100\d" + line_break + r'[^"]+', "10000")
        message(0, 3 + 2 * probe,
                r'EXCEPTION:Func=main\(\) Trace=800 File="E!VORLIND-\d{17}\.xml" '
                r"SelfNameVORLIND Version=2026\.1\.22\.1439", "05003")
    message(7, 10, stopped, "71002")
    return lines


def read(path):
    with open(path, "rb") as stream:
        return stream.read().decode("utf-8", "replace")


def main():
    kind, scratch = sys.argv[1], sys.argv[2]
    failures = []
    stored = read(os.path.join(scratch, "log", "vorlind.log")).splitlines()
    expected = datagrams(kind)
    if len(stored) != len(expected):
        failures.append("vorlind.log has %d lines, not %d" % (len(stored), len(expected)))
    for number, (line, pattern) in enumerate(zip(stored, expected), 1):
        if not re.fullmatch(r"\S+ 10\.62\.0\.1 " + pattern, line):
            failures.append("line %d: %r\n  does not match %r" % (number, line, pattern))
    for name in sorted(os.listdir(os.path.join(scratch, "log"))):
        path = os.path.join(scratch, "log", name)
        if name != "vorlind.log" and os.path.isfile(path):
            text = read(path)
            if "VORLIND" in text or "bytes of data" in text:
                failures.append("the stock rules also stored the monitor's messages in " + name)
    terminal = read(os.path.join(scratch, "terminal.out"))
    if "stock emergency rule" not in terminal:
        failures.append("the stock emergency rule did not reach the terminal")
    if "VORLIND" in terminal or "bytes of data" in terminal:
        failures.append("the monitor's messages reached the logged-in terminal:\n" + terminal)
    for failure in failures:
        print("FAIL:", failure)
    print("%s: %d lines checked, stock files and terminal clean" % (kind, len(stored))
          if not failures else "")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
