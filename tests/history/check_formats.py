#!/usr/bin/env python3
"""The real vorlind-history's csv and json, read back by Python's own csv
and json readers and held against its text output: the same links in the
same order, the same outages, every figure of the text alike, times alike as
text and as milliseconds, and host names that would act on a terminal
escaped by each form's own rules.

usage: check_formats.py HISTORY HISTORY_LOG WORK
"""
import csv
import io
import json
import os
import re
import subprocess
import sys
from datetime import datetime

history, generate, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
# An offset that is not zero, so that the times' text and milliseconds must agree on it.
environment = dict(os.environ, TZ="Asia/Kolkata")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def message(second, sequence, text, ident, host):
    stamp = "2026-01-01T00:%02d:%02d.000000+00:00" % (second // 60, second % 60)
    return b'%s 10.0.0.77 <%d>VORLIND:%05d %s H="%s" (ID=%05d)\n' % (
        stamp.encode(), ident // 10000, sequence, text, host, ident)


def run_of(host, target, first):
    """A monitor's run: up, an outage of 16 s, up again."""
    return [message(first, 1, b"VORLIND.EXE v1 Started.", 71001, host),
            message(first + 1, 2, target + b" is Up. Bytes Rx=72. Time=0ms. Link change delta=0s.", 20000, host),
            message(first + 20, 3, target + b" is Down. Time=5,000ms. Link change delta=19s.", 0, host),
            message(first + 31, 4, target + b" is Up. Bytes Rx=72. Time=0ms. Link change delta=11s.", 20000, host)]


# A name with an escape sequence, DEL and a C1 control (as UTF-8), one with
# a byte that is not UTF-8, one with a comma and a quote, and a link whose
# every probe failed (no availability).
HOSTILE = "ev\x1b[2Jil\x7f\u009b"
hosts = [(HOSTILE.encode(), b"10.9.0.1\x07"), (b"bad\xff", b"10.9.0.2"), (b'q,"x', b"10.9.0.3")]
lines = []
for k, (host, target) in enumerate(hosts):
    lines += run_of(host, target, 10 * k)
lines += [message(5, 1, b"VORLIND.EXE v1 Started.", 71001, b"aa"),
          b"2026-01-01T00:00:05.001000+00:00 10.0.0.77 pinging 10.9.0.4 with 96 bytes of data...\n",
          message(50, 2, b"Cannot allocate socket.", 10000, b"aa")]
lines.sort()
with open(os.path.join(work, "generated.log"), "wb") as out:
    subprocess.run([generate, "8", "3", "1", "5"], stdout=out, check=True)
with open(os.path.join(work, "hostile.log"), "wb") as out:
    out.write(b"".join(lines))


def run(*arguments):
    result = subprocess.run([history, *arguments, os.path.join(work, "generated.log"),
                             os.path.join(work, "hostile.log")], capture_output=True, env=environment)
    check(result.returncode == 0, "%s: status %d: %s" % (arguments, result.returncode, result.stderr))
    return result.stdout


def printable(text):
    """What the text output shows of a name: controls and stray bytes as \\xHH."""
    shown = ""
    for char in text:
        if char == "\\":
            shown += "\\\\"
        elif ord(char) < 0x20 or 0x7f <= ord(char) < 0xa0:
            shown += "".join("\\x%02x" % byte for byte in char.encode())
        elif 0xdc80 <= ord(char) <= 0xdcff:
            shown += "\\x%02x" % (ord(char) - 0xdc00)
        else:
            shown += char
    return shown


def columns(text):
    """The text output's rows as dictionaries, cut where the header's names begin."""
    lines = text.decode().split("\n")
    header = lines[0]
    names = [name for name in re.split(" {2,}", header) if name]
    starts = [header.index(name) for name in names]
    rows = []
    for line in lines[1:]:
        if not line or line.startswith("Availability counts"):
            continue
        ends = starts[1:] + [len(line)]
        rows.append({name: line[start:end].strip() for name, start, end in zip(names, starts, ends)})
    return rows


def duration(seconds):
    """Seconds as the monitor writes a length, whole seconds rounded half up."""
    whole = int((round(seconds * 1000) + 500) // 1000)
    units = [whole // 604800, whole // 86400 % 7, whole // 3600 % 24, whole // 60 % 60, whole % 60]
    text = ""
    for k, (value, letter) in enumerate(zip(units, "wdhms")):
        if text or value or k == 4:
            text += ("%d" if k < 2 else "%02d") % value + letter
    return text if whole else "0s"


def same_time(text, milliseconds, name):
    check(datetime.fromisoformat(text).timestamp() == milliseconds // 1000,
          "%s: %s is not %d ms" % (name, text, milliseconds))


def read_csv(raw, name):
    check(raw.endswith(b"\r\n") and raw.count(b"\r\n") == raw.count(b"\n"),
          "%s: rows not ended by CR LF" % name)
    return list(csv.DictReader(io.StringIO(raw.decode("utf-8", "surrogateescape"), newline="")))


def check_links(text, table, document):
    links = document["links"]
    check(list(table[0].keys()) == list(links[0].keys()), "csv and json name other fields")
    check(len(text) == len(table) == len(links) == 8 + 4,
          "links: text %d, csv %d, json %d" % (len(text), len(table), len(links)))
    for shown, row, link in zip(text, table, links):
        name = link["link"]
        check(shown["link"] == printable(row["link"]) and row["link"].replace("\udcff", "\ufffd") == name,
              "link %r: text %r, csv %r" % (name, shown["link"], row["link"]))
        availability = "n/a" if link["availability"] is None else "%.3f" % link["availability"]
        check(shown["availability%"] == availability and
              row["availability"] == ("" if link["availability"] is None else availability),
              "%s: availability %s, %s, %s" % (name, shown["availability%"], row["availability"], availability))
        for column, key in (("down total", "down_total_s"), ("longest", "longest_s"),
                            ("not monitored", "not_monitored_s")):
            check(shown[column] == duration(link[key]) and float(row[key]) == link[key],
                  "%s: %s %s, csv %s, json %s" % (name, column, shown[column], row[key], link[key]))
        check(shown["outages"] == row["outages"] == str(link["outages"]), "%s: outages" % name)
        for column, key in (("from", "from"), ("to", "to"), ("last change", "last_change")):
            check(shown[column] == row[key] == link[key], "%s: %s" % (name, column))
            same_time(link[key], link[key + "_ms"], name)
        check(shown["state"] == row["state"] == link["state"], "%s: state" % name)
        if link["outages"]:
            check(abs(link["mttr_s"] * link["outages"] - link["down_total_s"]) < 0.001 * link["outages"],
                  "%s: MTTR %s for %s down in %d" % (name, link["mttr_s"], link["down_total_s"], link["outages"]))
            check(link["mtbf_s"] is not None and link["mtbf_s"] * link["outages"] <= link["up_s"] + 0.001,
                  "%s: MTBF %s" % (name, link["mtbf_s"]))
        else:
            check(link["mttr_s"] is None and row["mttr_s"] == "", "%s: MTTR without outages" % name)
    by_host = {link["host"]: link for link in links}
    check(HOSTILE in by_host and by_host[HOSTILE]["target"] == "10.9.0.1\x07",
          "the hostile name does not come back whole: %s" % list(by_host))
    check("bad\ufffd" in by_host, "a stray byte is not U+FFFD in json")
    check(any(row["host"] == 'q,"x' for row in table), "a comma and a quote do not come back from csv")
    check(any(row["host"] == "bad\udcff" for row in table), "csv does not keep the stray byte")
    check(links[-1]["host"] == "aa" and links[-1]["availability"] is None and text[-1]["availability%"] == "n/a",
          "the link without availability is not last: %s" % links[-1]["link"])


def check_outages(text, table, document):
    outages = document["outages"]
    check(len(text) == len(table) == len(outages) and len(outages) > 3,
          "outages: text %d, csv %d, json %d" % (len(text), len(table), len(outages)))
    for shown, row, outage in zip(text, table, outages):
        name = "%s at %s" % (outage["link"], outage["start"])
        check(shown["start"] == row["start"] == outage["start"] and shown["end"] == row["end"] == outage["end"],
              "%s: start or end" % name)
        same_time(outage["start"], outage["start_ms"], name)
        same_time(outage["end"], outage["end_ms"], name)
        check(round(outage["length_s"] * 1000) == outage["end_ms"] - outage["start_ms"] and
              shown["length"] == duration(outage["length_s"]), "%s: length" % name)
        check(shown["monitor's delta"] == row["delta_note"] == outage["delta_note"], "%s: delta" % name)
        check(outage["still_down"] == (outage["delta_note"] == "still down"), "%s: still down" % name)


for kind, options, checker in (("table", [], check_links), ("outages", ["--outages"], check_outages)):
    text = run(*options)
    check(all(byte == 0x0a or 0x20 <= byte < 0x7f for byte in text), "%s: the text holds controls" % kind)
    check(b"ev\\x1b[2Jil\\x7f\\xc2\\x9b" in text, "%s: the hostile name is not shown escaped" % kind)
    raw_csv, raw_json = run(*options, "--format", "csv"), run(*options, "--format=json")
    for name, data in (("text", text), ("csv", raw_csv), ("json", raw_json)):
        with open(os.path.join(work, "%s.%s" % (kind, name)), "wb") as out:
            out.write(data)
    checker(columns(text), read_csv(raw_csv, kind), json.loads(raw_json))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("csv and json read back as the text shows them")
