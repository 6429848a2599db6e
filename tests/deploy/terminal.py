#!/usr/bin/env python3
"""A logged-in user's terminal for the receiver tests: opens a pseudo
terminal, records a login of USER on it in the utmp file (in the test's
private /run), writes "ready" to standard output and then copies whatever a
program writes to that terminal into OUTPUT until it is stopped.

usage: terminal.py USER OUTPUT
"""
import os
import struct
import sys
import time

USER_PROCESS = 7
UTMP = "/run/utmp"


def utmp_record(user, line):
    """One struct utmp of x86-64 glibc (384 bytes)."""
    now = time.time()
    return struct.pack("hi32s4s32s256shhiii4i20x", USER_PROCESS, os.getpid(),
                       line.encode(), line[-4:].encode(), user.encode(), b"",
                       0, 0, 0, int(now), 0, 0, 0, 0, 0)


def main():
    user, output = sys.argv[1], sys.argv[2]
    master, slave = os.openpty()
    line = os.ttyname(slave)[len("/dev/"):]
    with open(UTMP, "ab") as utmp:
        utmp.write(utmp_record(user, line))
    print("ready", line, flush=True)
    with open(output, "ab", buffering=0) as copy:
        while True:
            copy.write(os.read(master, 4096))


if __name__ == "__main__":
    main()
