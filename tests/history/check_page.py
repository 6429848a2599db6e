#!/usr/bin/env python3
"""Checks vorlind-history's page of a generated year as headless Chromium
built and drew it, the page written in one time zone and the browser run
in another:

- nothing loaded from elsewhere, and the zone named;
- each link's figures in the document, as the table gives them;
- the hover text's times in the page's zone, as its tables write them;
- the availability per day adding up to the link's;
- the filter showing the links whose name holds what was typed;
- in the screenshot, a link up 99.5 % of the year drawn mostly in the up
  colour, and each outage, however short, seen in its pixel column.

usage: check_page.py FOLDER   (table.txt, dom.html with hover_probe.html's findings, page.png)
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_history import duration, read  # noqa: E402
from png_pixels import read_png  # noqa: E402

UP, DOWN = (0x44, 0x77, 0xaa), (0xcc, 0x33, 0x11)
ZONE = "+00:00"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def probed(dom, name):
    block = re.search(r'<pre id="%s">(.*?)</pre>' % name, dom, re.S)
    check(block is not None, "the probe wrote no %s" % name)
    return block.group(1).splitlines() if block else []


def rows(dom):
    """Per link: availability, the figures' texts and the per-period data of its strip."""
    found = {}
    for match in re.finditer(r'<div class="r" data-link="([^"]+)"[^>]*>(.*?)</div></div>', dom, re.S):
        body = match.group(2)
        availability = re.search(r'<span class="a">([^<]*)</span>', body).group(1)
        figures = re.findall(r"<span[^>]*>([^<]*)</span>", re.search(r'<div class="g">(.*)', body).group(1))
        strip = re.search(r'<svg class="p"[^>]* data-a="([^"]*)"', body).group(1).split(",")
        found[match.group(1)] = {"availability": availability, "figures": figures, "strip": strip}
    return found


def check_figures(name, row, table):
    line = next((line for line in table.splitlines() if line.startswith(name + " ")), "")
    fields = line.split()
    figures = dict(re.match(r"(\d+ outages?|down|longest|MTTR|MTBF|not monitored|\w+ since)\s*(.*)", text).groups()
                   for text in row["figures"] if re.match(r"(\d+ outages?|down|longest|MTTR|MTBF|not monitored|\w+ since)", text))
    outages = next((int(key.split()[0]) for key in figures if key[0].isdigit()), -1)
    check(row["availability"].replace(" %", "") in fields, "%s: availability %s, table %r" % (name, row["availability"], line))
    check(str(outages) in fields, "%s: %d outages, table %r" % (name, outages, line))
    for key in ("down", "longest"):
        check(figures.get(key) in fields, "%s: %s %s, table %r" % (name, key, figures.get(key), line))
    if outages > 0:
        down = duration(figures["down"])
        check(abs(duration(figures.get("MTTR", "")) - down / outages) <= 1,
              "%s: MTTR %s for %s down in %d outages" % (name, figures.get("MTTR"), figures["down"], outages))
        check(duration(figures.get("MTBF", "")) > 0, "%s: MTBF %s" % (name, figures.get("MTBF")))
    state = [key + " " + value for key, value in figures.items() if key.endswith("since")]
    check(len(state) == 1 and re.match(r"(Up|Down|Not monitored) since \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00", state[0]),
          "%s: state %s" % (name, state))
    return outages


def check_strip(name, row):
    """The availability per day over the whole days, against the link's."""
    loss = [0 if code == "" else int(code, 36) for code in row["strip"][1:-1] if code != "-"]
    check(len(loss) >= 360, "%s: %d whole days" % (name, len(loss)))
    if loss and row["availability"] != "n/a":
        mean = 100 - sum(loss) / len(loss) / 1000
        check(abs(mean - float(row["availability"].split()[0])) <= 0.02,
              "%s: the days average %.3f %%, the link %s" % (name, mean, row["availability"]))


def listed(dom):
    """Per link the outages its table lists (start, end, length) and the shortest length that
    it leaves out some of, if any."""
    tables = {}
    for name, text in re.findall(r'<details data-link="([^"]+)">.*?<pre>(.*?)</pre>', dom, re.S):
        outages = text.split("\n\n")[0]
        rows = re.findall(r"^(\S+\+00:00)  (\S+\+00:00)  (\S+) ", outages, re.M)
        cut = "shorter outages not listed" in outages
        tables[name] = (rows, min(duration(row[2]) for row in rows) if cut and rows else -1)
    return tables


def check_hovers(dom, hovers):
    """Each single outage's hover says what the link's table below says of it, in the page's zone."""
    tables, single = listed(dom), 0
    for line in hovers:
        name, kind, x, text = line.split("|", 3)
        check(text != "" or kind == "u", "%s: no hover text over the %s mark at %s" % (name, kind, x))
        for stamp in re.findall(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d([-+]\d\d:\d\d)", text):
            check(stamp == ZONE, "%s: hover in the zone %s: %s" % (name, stamp, text))
        if kind == "p":
            check(re.match(r"\d{4}-\d\d-\d\d: (\d+\.\d{3} %|n/a, not monitored)$", text), "%s: strip hover %r" % (name, text))
        match = re.match(r"Down (\S+) to (\S+) \((\S+)\)$", text)
        if kind == "d" and match:
            rows, shortest = tables.get(name, ([], -1))
            single += 1
            check(match.groups() in rows or duration(match.group(3)) <= shortest,
                  "%s: hover %r not in its table" % (name, text))
    check(single > 0, "no hover of a single outage")


def check_filter(names, filtered):
    for line in filtered:
        query, rest = line.split("|", 1)
        shown = rest.split("|", 1)[1] if rest.startswith("details|") else rest
        expected = [name for name in names if query.lower() in name.lower()]
        check(sorted(filter(None, shown.split(","))) == sorted(expected),
              "filter %r shows %s, expected %s" % (query, shown, expected))


def column_colours(rows, left, top, x):
    return [rows[y][left + x] for y in range(top, top + 18)]


def check_screenshot(folder, boxes, marks, worst):
    width, height, pixels = read_png(os.path.join(folder, "page.png"))
    for name, (left, top) in boxes.items():
        if top + 18 > height or name not in marks:
            continue
        colours = [colour for x in range(1000) for colour in column_colours(pixels, left, top, x)]
        up = colours.count(UP) / len(colours)
        down = colours.count(DOWN) / len(colours)
        if name == worst:
            print("%s: %.1f %% of its timeline's pixels up, %.1f %% down" % (name, 100 * up, 100 * down))
            check(up >= 0.75 and down > 0, "%s: %.2f of the pixels up, %.2f down" % (name, up, down))
        for x, width_ in marks[name]:
            check(any(column_colours(pixels, left, top, c).count(DOWN) >= 3 for c in range(x, x + width_)),
                  "%s: the outage at pixel %d does not show" % (name, x))


def main():
    folder = sys.argv[1]
    dom, table = read(folder, "dom.html"), read(folder, "table.txt")
    check(re.search(r'http-equiv="Content-Security-Policy" content="default-src \'none\';', dom) is not None,
          "no Content-Security-Policy")
    check(probed(dom, "loaded") == ["0"], "the page loaded %s resources" % probed(dom, "loaded"))
    check("Times in UTC (+00:00)" in dom, "the zone is not named")
    found = rows(dom)
    check(len(found) == 12, "%d rows" % len(found))
    for name, row in found.items():
        check_figures(name, row, table)
        check_strip(name, row)
    worst = next(iter(found), "")
    check(re.match(r"99\.[4-6]\d\d %", found.get(worst, {}).get("availability", "")),
          "the worst link: %s" % found.get(worst))
    check_hovers(dom, probed(dom, "hovered"))
    check_filter(list(found), probed(dom, "filtered"))
    boxes = {line.split("|")[0]: tuple(int(n) for n in line.split("|")[1:]) for line in probed(dom, "boxes")}
    marks = {}
    for match in re.finditer(r'<div class="r" data-link="([^"]+)"[^>]*>.*?data-d="([^"]*)"', dom, re.S):
        marks[match.group(1)] = [tuple(int(n) for n in run.split(",")[:2]) for run in match.group(2).split(" ") if run]
    check_screenshot(folder, boxes, marks, worst)
    for failure in failures:
        print("FAIL:", failure)
    print("%d links checked, %s" % (len(found), "failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
