#!/usr/bin/env python3
"""Checks what vorlind-history made of a record against the plan that
plan_outages.py followed: every planned outage found, its length within a
second, the availability the plan gives, the not-monitored time where the
monitor failed and restarted, and the page as a real browser built it (one
row per link, one mark per outage where the outage began).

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
        match = re.match(r"(gw-watch \S+)  %s  %s  ([\d.]+) +(\d+) +(\S+) +(\S+) +(\S+)" % (ISO, ISO),
                         line)
        if match:
            name, start, end, availability, count, down, longest, unknown = match.groups()
            rows[name] = {"span": seconds(end) - seconds(start), "availability": float(availability),
                          "outages": int(count), "not_monitored": duration(unknown)}
    return rows


def dom_rows(dom):
    rows = {}
    for match in re.finditer(r'<tr class="link" data-link="([^"]+)">(.*?)</tr>', dom, re.S):
        rows[match.group(1)] = [(int(x), int(width)) for x, width in re.findall(
            r'<rect class="down" x="(\d+)" width="(\d+)"', match.group(2))]
    return rows


def details(dom, name):
    block = re.search(r'<details data-link="%s">(.*?)</details>' % re.escape(name), dom, re.S)
    return block.group(1) if block else ""


def dom_outages(dom, name):
    return [(int(start) / 1000, int(end) / 1000, int(x), delta) for start, end, x, delta in re.findall(
        r'<tr class="outage" data-start="(\d+)" data-end="(\d+)" data-x="(\d+)"><td>Down</td>'
        r'<td>[^<]*</td><td>[^<]*</td><td>[^<]*</td><td>([^<]*)</td>', details(dom, name))]


def not_monitored(dom, name):
    """The periods not monitored of a second or more (a monitor's first probe takes moments)."""
    return [(seconds(a), seconds(b)) for a, b, length in re.findall(
        r"<tr><td>Not monitored</td><td>%s</td><td>%s</td><td>([^<]+)</td>" % (ISO, ISO),
        details(dom, name)) if duration(length) >= 1]


def check_link(name, plan, summary, marks, outages, dom, axis):
    planned = plan["outages"]
    check(len(outages) == len(planned),
          "%s: %d outages found, %d planned" % (name, len(outages), len(planned)))
    for (start, end), (found_start, found_end, x, delta) in zip(planned, outages):
        check(abs((found_end - found_start) - (end - start)) <= 1.0,
              "%s: outage of %.2f s found as %.2f s" % (name, end - start, found_end - found_start))
        check(abs(found_start - start) <= 1.5, "%s: outage at %.2f found at %.2f" % (name, start, found_start))
        check(delta == "agrees", "%s: the monitor's delta: %s" % (name, delta))
        planned_x = (start - axis[0]) / (axis[1] - axis[0]) * 1000
        check(any(left <= x < left + width for left, width in marks) and abs(x - planned_x) <= 40,
              "%s: no mark at %d (planned %.0f) among %s" % (name, x, planned_x, marks))
    check(len(marks) == len(planned), "%s: %d marks for %d outages" % (name, len(marks), len(planned)))
    down = sum(end - start for start, end in planned)
    monitored = summary["span"] - summary["not_monitored"]
    expected = 100.0 * (1 - down / monitored)
    slack = 100.0 * (len(planned) + 1) / monitored
    check(abs(summary["availability"] - expected) <= slack,
          "%s: availability %.3f, planned %.3f" % (name, summary["availability"], expected))
    print("%s: %d outages as planned, availability %.3f%% (planned %.3f%%)"
          % (name, len(outages), summary["availability"], expected))
    unknown = not_monitored(dom, name)
    check(len(unknown) == len(plan["not_monitored"]),
          "%s: not monitored %s, planned %s" % (name, unknown, plan["not_monitored"]))
    for (start, end), (found_start, found_end) in zip(plan["not_monitored"], unknown):
        check(abs(found_start - start) <= 1.5 and abs(found_end - end) <= 1.5,
              "%s: not monitored %s, planned %.1f to %.1f" % (name, (found_start, found_end), start, end))


def main():
    folder = sys.argv[1]
    plan = json.loads(read(folder, "plan.json"))
    summaries = table(read(folder, "table.txt"))
    dom = read(folder, "dom.html")
    rows = dom_rows(dom)
    axis = [int(n) / 1000 for n in re.search(r'data-from="(\d+)" data-to="(\d+)"', dom).groups()]
    links = [name for name in plan if name.startswith("gw-watch")]
    check(sorted(rows) == sorted(links), "page rows %s, links %s" % (sorted(rows), links))
    check(sorted(summaries) == sorted(links), "table rows %s" % sorted(summaries))
    for name in links:
        if name in summaries and name in rows:
            check_link(name, plan[name], summaries[name], rows[name], dom_outages(dom, name), dom, axis)
    listed = read(folder, "outages.txt").count("agrees")
    check(listed == sum(len(plan[name]["outages"]) for name in links), "--outages lists %d" % listed)
    with open(os.path.join(folder, "page.png"), "rb") as stream:
        check(stream.read(8) == b"\x89PNG\r\n\x1a\n", "page.png is not a PNG")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
