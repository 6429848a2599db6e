#!/usr/bin/env python3
"""Checks what vorlind-history made of a record against the plan that
plan_outages.py followed: every planned outage found, its length within a
second, the availability the plan gives, the not-monitored time where the
monitor failed and restarted, and the page as a real browser built it (one
row per link, one mark per outage where the outage began, its table, and
what its hover text says over each mark, as hover_probe.html found it).

usage: check_history.py FOLDER   (plan.json, table.txt, outages.txt, dom.html, page.png)
"""
import calendar
import json
import os
import re
import sys

ISO = r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\+00:00"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def seconds(iso):
    return calendar.timegm(tuple(int(n) for n in re.split(r"[-T:]", iso)))


def duration(text):
    total = 0
    for number, unit in re.findall(r"(\d+)([wdhms])", text):
        total += int(number) * {"w": 604800, "d": 86400, "h": 3600, "m": 60, "s": 1}[unit]
    return total


def read(folder, name):
    with open(os.path.join(folder, name), encoding="utf-8") as stream:
        return stream.read()


def table(text):
    rows = {}
    for line in text.splitlines():
        match = re.match(r"(gw-watch\S* \S+) +%s  %s  ([\d.]+) +(\d+) +(\S+) +(\S+) +(\S+)" % (ISO, ISO),
                         line)
        if match:
            name, start, end, availability, count, down, longest, unknown = match.groups()
            rows[name] = {"span": seconds(end) - seconds(start), "availability": float(availability),
                          "outages": int(count), "not_monitored": duration(unknown)}
    return rows


def dom_rows(dom, from_ms):
    """Per link the marks of its outages: (x, width, first start, last end, count), from the
    runs of outages that its timeline carries for the hover text."""
    rows = {}
    for match in re.finditer(r'<div class="r" data-link="([^"]+)"[^>]*>(.*?)</div>', dom, re.S):
        runs = re.search(r'<svg class="t"[^>]* data-d="([^"]*)"', match.group(2))
        data = [run.split(",") for run in runs.group(1).split(" ") if run] if runs else []
        check(runs is not None, "%s: a timeline without its runs" % match.group(1))
        rows[match.group(1)] = [(int(f[0]), int(f[1]), from_ms + int(f[2], 36), from_ms + int(f[2], 36) + int(f[3], 36),
                                 int(f[4], 36) if len(f) > 4 else 1) for f in data]
    return rows


def listed(dom, name):
    """The page's table of a link: its outages (start, end, length, delta) and its times not
    monitored (start, end, length)."""
    block = re.search(r'<details data-link="%s">.*?<pre>(.*?)</pre>' % re.escape(name), dom, re.S)
    outages, unknown = (block.group(1).split("\n\n") + [""])[:2] if block else ("", "")
    row = r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)  (\S+)  (\S+)"
    return re.findall(row + r" +(.+)$", outages, re.M), re.findall(row + "$", unknown, re.M)


def hovered(dom):
    """What the hover showed over each run, as hover_probe.html wrote it down."""
    block = re.search(r'<pre id="hovered">(.*?)</pre>', dom, re.S)
    lines = [line for line in block.group(1).splitlines() if "|p|" not in line] if block else []
    return {tuple(line.split("|")[:3]): line.split("|", 3)[3] for line in lines}


def check_outages(name, planned, marks, rows, hovers, axis):
    check(len(marks) == len(planned), "%s: %d marks for %d outages" % (name, len(marks), len(planned)))
    check(len(rows) == len(planned), "%s: %d outages listed, %d planned" % (name, len(rows), len(planned)))
    for (start, end), (x, width, start_ms, end_ms, count), (listed_start, listed_end, length, delta) in zip(
            planned, marks, rows):
        found_start, found_end = start_ms / 1000, end_ms / 1000
        check(count == 1, "%s: %d outages in the mark at %d" % (name, count, x))
        check(abs((found_end - found_start) - (end - start)) <= 1.0,
              "%s: outage of %.2f s found as %.2f s" % (name, end - start, found_end - found_start))
        check(abs(found_start - start) <= 1.5, "%s: outage at %.2f found at %.2f" % (name, start, found_start))
        planned_x = (start - axis[0]) / (axis[1] - axis[0]) * 1000
        found_x = int((found_start - axis[0]) / (axis[1] - axis[0]) * 1000)
        check(x <= found_x < x + width and abs(x - planned_x) <= 40,
              "%s: mark at %d+%d, the outage at %d (planned %.0f)" % (name, x, width, found_x, planned_x))
        check(delta == "agrees", "%s: the monitor's delta: %s" % (name, delta))
        check(seconds(listed_start[:19]) == start_ms // 1000, "%s: listed at %s" % (name, listed_start))
        text = "Down %s to %s (%s)" % (listed_start, listed_end, length)
        check(hovers.get((name, "d", str(x))) == text,
              "%s: hover %r, listed %r" % (name, hovers.get((name, "d", str(x))), text))
        after = hovers.get((name, "u", str(x + width)), "Up " + listed_end)
        check(after.startswith("Up " + listed_end), "%s: after the outage: %r" % (name, after))


def check_link(name, plan, summary, marks, dom, hovers, axis):
    rows, unknown = listed(dom, name)
    check_outages(name, plan["outages"], marks, rows, hovers, axis)
    down = sum(end - start for start, end in plan["outages"])
    monitored = summary["span"] - summary["not_monitored"]
    expected = 100.0 * (1 - down / monitored)
    slack = 100.0 * (len(plan["outages"]) + 1) / monitored
    check(abs(summary["availability"] - expected) <= slack,
          "%s: availability %.3f, planned %.3f" % (name, summary["availability"], expected))
    print("%s: %d outages as planned, availability %.3f%% (planned %.3f%%)"
          % (name, len(marks), summary["availability"], expected))
    # Times not monitored of two seconds or more: a monitor's first probe takes moments, up to a
    # second on a loaded machine, and whole-second stamps can show them as a second more.
    unknown = [(seconds(a[:19]), seconds(b[:19]), a) for a, b, length in unknown if duration(length) >= 2]
    check(len(unknown) == len(plan["not_monitored"]),
          "%s: not monitored %s, planned %s" % (name, unknown, plan["not_monitored"]))
    for (start, end), (found_start, found_end, text) in zip(plan["not_monitored"], unknown):
        check(abs(found_start - start) <= 1.5 and abs(found_end - end) <= 1.5,
              "%s: not monitored %s, planned %.1f to %.1f" % (name, (found_start, found_end), start, end))
        check(any(key[:2] == (name, "m") and text in hover for key, hover in hovers.items()),
              "%s: no hover tells the time not monitored from %s" % (name, text))
    check(all(hovers[key] for key in hovers if key[0] == name), "%s: a run without hover text" % name)


def main():
    folder = sys.argv[1]
    plan = json.loads(read(folder, "plan.json"))
    summaries = table(read(folder, "table.txt"))
    dom = read(folder, "dom.html")
    axis_ms = [int(n) for n in re.search(r'data-from="(\d+)" data-to="(\d+)"', dom).groups()]
    axis = [n / 1000 for n in axis_ms]
    rows = dom_rows(dom, axis_ms[0])
    hovers = hovered(dom)
    links = [name for name in plan if name.startswith("gw-watch")]
    check(sorted(rows) == sorted(links), "page rows %s, links %s" % (sorted(rows), links))
    check(sorted(summaries) == sorted(links), "table rows %s" % sorted(summaries))
    for name in links:
        if name in summaries and name in rows:
            check_link(name, plan[name], summaries[name], rows[name], dom, hovers, axis)
    listed = read(folder, "outages.txt").count("agrees")
    check(listed == sum(len(plan[name]["outages"]) for name in links), "--outages lists %d" % listed)
    with open(os.path.join(folder, "page.png"), "rb") as stream:
        check(stream.read(8) == b"\x89PNG\r\n\x1a\n", "page.png is not a PNG")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
