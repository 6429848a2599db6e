#!/usr/bin/env python3
"""Checks what vorlind-history made of the runs of plan_runs.py against the
plan, for each way the record was read: every planned outage found within
1.5 s (its ends are the responder's arrivals; 2.5 s in the journal's
whole seconds), every planned period not monitored within one probe cycle
and the load's slack (9 s), the availability the plan gives over the monitored time, "n/a" where nothing
was monitored, the impersonator a link of its own named with its address,
nothing else taken for a link, the rotated set the same in every order,
and each summary adding up, its overlaps and the second receiver's
messages counted as copies.

usage: check_runs.py FOLDER GROUP   (FOLDER: plan.json, and per reading NAME.table,
                    NAME.outages, NAME.json, NAME.outages.json, NAME.html, NAME.err, NAME.status)
GROUP: the links of a group of the plan (stops, confirming, finished,
unresolved, identity) in the record read as one file; order: every link in
the rotated set read oldest first, newest first through a pipe and as one
file, each giving the record's table and outages exactly; receivers: every
link in the record read with the second receiver's file.
"""
import gzip
import html
import json
import os
import re
import sys

from check_history import duration, read, seconds

ISO = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00"
# An outage's ends: a moment of the probe's start, and the stamps' fraction
# shown as whole seconds; where the stamps have none (the journal), the Down
# line's own second is lost too.
OUTAGE_SLACK = {"rsyslog": 1.5, "journal": 2.5}
# One probe cycle and the load's slack, as tests/support/TimeWindows.h has
# them (ProbePauseMs, ProbeTimeOutMs, LoadSlackMs).
CYCLE_SLACK = (3000 + 5000 + 999) / 1000
SHORTEST = 2        # times not monitored shorter than this are a run's first moments
EXACT_READINGS = ("oldest-first", "piped", "concatenated")
RECEIVERS_READINGS = ("two-receivers", "two-receivers-piped")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def stamp(iso):
    """A stamp of the outputs ("2027-01-03T04:37:03+00:00") in seconds."""
    return seconds(iso[:19])


def columns(text):
    """The rows of an aligned text table as dictionaries by the header's
    names: each column starts where its name starts in the header."""
    lines = [line for line in text.splitlines() if line.strip()]
    if not lines:
        return []
    header = lines[0]
    starts = [match.start() for match in re.finditer(r"(?:^|(?<=  ))\S", header)]
    names = [header[a:b].strip() for a, b in zip(starts, starts[1:] + [len(header) + 1000])]
    rows = []
    for line in lines[1:]:
        if not re.search(ISO, line):
            continue  # the notes under the table
        cells = [line[a:b].strip() for a, b in zip(starts, starts[1:] + [len(line) + 1000])]
        rows.append(dict(zip(names, cells)))
    return rows


def not_monitored(page, name):
    """A link's times not monitored as the page's table lists them: (start, end)."""
    block = re.search(r'<details data-link="%s">.*?<pre>(.*?)</pre>' % re.escape(html.escape(name)),
                      page, re.S)
    if not block:
        return None
    text = html.unescape(block.group(1))
    unknown = text.split("Times not monitored", 1)[1] if "Times not monitored" in text else ""
    return [(stamp(a), stamp(b)) for a, b, length in
            re.findall(r"^(%s)  (%s)  (\S+)" % (ISO, ISO), unknown, re.M) if duration(length) >= SHORTEST]


class Reading:
    """What the program made of the record read one way: per link its row
    (availability None for "n/a", times in seconds) and its outages (start,
    length, the monitor's delta), from the json outputs where the program
    writes them, else from the text."""

    def __init__(self, folder, name):
        self.name = name
        self.page = read(folder, name + ".html") if os.path.exists(
            os.path.join(folder, name + ".html")) else ""
        self.summary = read(folder, name + ".err")
        self.statuses = read(folder, name + ".status").split()
        try:
            self.from_json(json.loads(read(folder, name + ".json")),
                           json.loads(read(folder, name + ".outages.json")))
        except (OSError, ValueError, KeyError):  # a program without them
            self.statuses[2:4] = []
            self.from_text(read(folder, name + ".table"), read(folder, name + ".outages"))

    def from_json(self, table, outages):
        self.table = {row["link"]: {
            "from": row["from_ms"] / 1000, "to": row["to_ms"] / 1000, "availability": row["availability"],
            "sender": row.get("sender"), "unconfirmed": row.get("unconfirmed_since_ms")}
            for row in table["links"]}
        self.outages = {}
        for row in outages["outages"]:
            self.outages.setdefault(row["link"], []).append({
                "start": row["start_ms"] / 1000, "length": row["length_s"], "note": row["delta_note"]})

    def from_text(self, table, outages):
        def availability(text):
            return None if text == "n/a" else float(text)
        self.table = {row["link"]: {
            "from": stamp(row["from"]), "to": stamp(row["to"]),
            "availability": availability(row["availability%"]), "sender": row.get("sender"),
            "unconfirmed": None} for row in columns(table)}
        self.outages = {}
        for row in columns(outages):
            self.outages.setdefault(row["link"], []).append({
                "start": stamp(row["start"]), "length": duration(row["length"]),
                "note": row["monitor's delta"]})


def check_outages(reading, name, planned, slack):
    found = reading.outages.get(name, [])
    where = "%s, %s" % (reading.name, name)
    check(len(found) == len(planned), "%s: %d outages found, %d planned: %s"
          % (where, len(found), len(planned), [row["start"] for row in found]))
    for (start, end, ended_by), row in zip(planned, found):
        check(abs(row["start"] - start) <= slack,
              "%s: outage at %.1f, planned %.1f" % (where, row["start"], start))
        check(abs(row["length"] - (end - start)) <= slack,
              "%s: outage of %.1f s found as %.1f s" % (where, end - start, row["length"]))
        if ended_by == "up":
            check(row["note"] == "agrees", "%s: outage at %.1f: the monitor's delta: %s"
                  % (where, row["start"], row["note"]))
        else:
            check(row["note"] != "still down", "%s: the run that ended is still down" % where)


def check_not_monitored(reading, name, plan, span_end):
    found = not_monitored(reading.page, name)
    where = "%s, %s" % (reading.name, name)
    if not check(found is not None, "%s: not on the page" % where):
        return 0
    planned = list(plan["not_monitored"])
    # After a link's last stop, the time to the end of the record may be listed: it is not monitored.
    last_stop = plan.get("ended")
    if last_stop and found and abs(found[-1][0] - last_stop) <= CYCLE_SLACK and found[-1][1] >= span_end - 1:
        planned.append(found[-1])
    check(len(found) == len(planned), "%s: not monitored %s, planned %s"
          % (where, found, [[round(a, 1), round(b, 1)] for a, b in planned]))
    for (start, end), (found_start, found_end) in zip(planned, found):
        check(abs(found_start - start) <= CYCLE_SLACK and abs(found_end - end) <= CYCLE_SLACK,
              "%s: not monitored %s to %s, planned %.1f to %.1f" % (where, found_start, found_end, start, end))
    return sum(b - a for a, b in found)


def check_link(reading, name, plan, kind):
    row = reading.table.get(name)
    where = "%s, %s" % (reading.name, name)
    if not check(row is not None, "%s: no row in the table" % where):
        return
    planned = [outage + ["up"] if len(outage) == 2 else outage for outage in plan["outages"]]
    slack = OUTAGE_SLACK[kind]
    if "started" in plan:
        check(abs(row["from"] - plan["started"]) <= slack,
              "%s: its record from %.1f, its first run started at %.1f" % (where, row["from"], plan["started"]))
    check_outages(reading, name, planned, slack)
    if "mark" in plan:
        check(plan["mark"] is not None, "%s: the run with marks stored none" % where)
    if "senders" in plan:
        check(any(address in (row["sender"] or "") for address in plan["senders"]),
              "%s: sender %s, its machine's addresses %s" % (where, row["sender"], plan["senders"]))
    unconfirmed = plan.get("unconfirmed_from")
    if unconfirmed or kind == "rsyslog":
        check((row["unconfirmed"] is None) == (unconfirmed is None) and
              abs((row["unconfirmed"] or 0) / 1000 - (unconfirmed or 0)) <= CYCLE_SLACK,
              "%s: unconfirmed since %s, planned %s" % (where, row["unconfirmed"], unconfirmed))
    if "availability" in plan:  # nothing of it was monitored
        check(row["availability"] is None, "%s: availability %s, nothing monitored" % (where, row["availability"]))
        return
    unknown = check_not_monitored(reading, name, plan, row["to"])
    monitored = row["to"] - row["from"] - unknown
    down = sum(end - start for start, end, _ in planned)
    expected = 100.0 * (1 - down / monitored) if monitored > 0 else None
    slack = 100.0 * (slack * len(planned) + 0.5) / monitored if monitored > 0 else 0
    check(expected is not None and row["availability"] is not None and
          abs(row["availability"] - expected) <= slack,
          "%s: availability %s, planned %s (+-%.2f)" % (where, row["availability"], expected, slack))
    if reading.name == "record":
        print("%s: %d outages, %.0f s not monitored, availability %s%% (planned %.3f%%)"
              % (name, len(planned), unknown, row["availability"], expected or 0))


def check_reading(reading, plan, names, whole):
    """The links NAMES of a reading against the plan; WHOLE: also that it has
    the planned links and no other, the impersonator apart."""
    check(all(status == "0" for status in reading.statuses),
          "%s: exit statuses %s" % (reading.name, reading.statuses))
    links = plan["links"]
    if whole:
        forged = {name: plan_["forged_by"] for name, plan_ in links.items() if "forged_by" in plan_}
        impersonators = [row for row in reading.table
                         if any(row.startswith("%s via %s " % (n.split()[0], a)) for n, a in forged.items())]
        check(sorted(set(reading.table) - set(impersonators)) == sorted(links),
              "%s: links %s, planned %s" % (reading.name, sorted(reading.table), sorted(links)))
        for name, address in forged.items():
            check(len(impersonators) == 1, "%s: the sender in %s's name as a link of its own: %s"
                  % (reading.name, name, impersonators))
            check(address in reading.summary, "%s: the summary does not name the sender %s: %r"
                  % (reading.name, address, (reading.summary.splitlines() or [""])[0]))
    for name in names:
        check_link(reading, name, links[name], plan["kind"])


def summary_counts(reading):
    """The first summary's count of lines read and its terms by name
    ("copies", "out of window", ...); None when it has no terms."""
    match = re.search(r"(\d+) lines read.*?= (.*)", reading.summary)
    if not match:
        return None
    terms = {name.strip(): int(number) for number, name in re.findall(r"(\d+) ([^+\n]+)", match.group(2))}
    return int(match.group(1)), terms


def term(terms, word):
    return sum(number for name, number in terms.items() if word in name)


def overlapping(folder):
    """How many lines the rotated files hold more than the record: their overlaps."""
    def lines(name):
        opener = gzip.open if name.endswith(".gz") else open
        with opener(os.path.join(folder, name), "rb") as stream:
            return stream.read().count(b"\n")
    rotated = ["rotated/vorlind.log.2.gz", "rotated/vorlind.log.1", "rotated/vorlind.log"]
    return sum(lines(name) for name in rotated) - lines("record.log")


def check_summaries(readings, folder, copied):
    """Each summary adds up, with no line out of the window; the rotated set's
    overlaps and the second receiver's lines are counted as copies (over the
    record's own, the first reading's)."""
    counted = {reading.name: summary_counts(reading) for reading in readings}
    if not check(all(counted.values()), "summaries without their terms: %s"
                 % [name for name, counts in counted.items() if not counts]):
        return
    for name, (lines, terms) in counted.items():
        check(sum(terms.values()) == lines, "%s: the summary does not add up: %s" % (name, terms))
        check(term(terms, "out of window") == 0, "%s: lines out of the window: %s" % (name, terms))
    copies = term(counted["record"][1], "copies")
    for name in EXACT_READINGS:
        if name in counted:
            check(term(counted[name][1], "copies") == copies + copied,
                  "%s: %d copies, the record's %d and the rotated files' %d overlapping lines"
                  % (name, term(counted[name][1], "copies"), copies, copied))
    for name in ("two-receivers", "two-receivers-piped"):
        if name in counted:
            second = len(re.findall(r"<\d+>VORLIND:\d+ ", read(folder, "second.log")))
            check(term(counted[name][1], "copies") >= copies + second,
                  "%s: %d copies, the second receiver's messages %d" % (name, term(counted[name][1], "copies"), second))


def main():
    folder, group = sys.argv[1:3]
    plan = json.loads(read(folder, "plan.json"))
    record = Reading(folder, "record")
    if group in ("order", "receivers"):
        names = EXACT_READINGS if group == "order" else RECEIVERS_READINGS
        readings = [Reading(folder, name) for name in names]
        for reading in readings:
            check_reading(reading, plan, plan["links"], True)
        for name in names if group == "order" else ():
            for output in ("table", "outages", "json", "outages.json"):
                check(read(folder, "%s.%s" % (name, output)) == read(folder, "record." + output),
                      "%s: its %s differs from the record's read as one file" % (name, output))
        check_summaries([record] + readings, folder, overlapping(folder))
    else:
        names = [name for name, link in plan["links"].items() if link["group"] == group]
        check(names, "no link of the group %s in the plan" % group)
        check_reading(record, plan, names, group == "identity")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
