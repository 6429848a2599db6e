"""The monitors' runs for textfile-e2e.sh, and what Prometheus makes of them.

  textfile_scenario.py VORLIND RESPONDER TARGET_HOST TEXTFILES PROMTOOL SCRATCH

Runs inside the test's namespaces, with node_exporter on 127.0.0.1:9100 and
Prometheus on 127.0.0.1:9090 scraping it every second. Three monitors:
- the link: 10.63.0.2, whose responder drops the 4th and 5th request, a
  planned outage of two probes; stopped (by its PID) once it is back up;
- a folder that comes later: 127.0.0.1, every probe shown, with
  VORLIND_TEXTFILE naming a folder that is made only after its second probe;
- a hostile target: a name with a quote and a backslash that does not resolve.
Prometheus is asked as a user asks it (instant queries while the link
changes) and for the samples it stored; every window holds on a loaded
machine with two processors.
"""

import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

vorlind, responder, target_host, textfiles, promtool, scratch = sys.argv[1:7]
TARGET = "10.63.0.2"
HOSTILE = 'x"\\y'
LATER = os.path.join(scratch, "later")
SCRAPE = 1.0  # the scrape interval of the test's configuration
# The file is flushed to the disk after the line, and a loaded machine with
# two processors delays that and the scrape: each by up to a second or so. A
# user's query adds its own poll.
SAMPLE_MARGIN = 1.5
QUERY_MARGIN = 2.5
POLL = 0.2
started = []
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def get(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return answer.read().decode()


def query(expression):
    text = get("http://127.0.0.1:9090/api/v1/query?" + urllib.parse.urlencode({"query": expression}))
    answer = json.loads(text)
    if answer["status"] != "success":
        raise RuntimeError(text)
    return answer["data"]["result"]


def wait_until(what, test, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            if test():
                return
        except (OSError, ValueError, RuntimeError):
            pass
        time.sleep(0.1)
    raise SystemExit("FAIL: timed out waiting for " + what)


def start(args, env_extra=None, **kwargs):
    env = dict(os.environ, TZ="UTC")
    env.pop("VORLIND_TEXTFILE", None)
    env.update(env_extra or {})
    process = subprocess.Popen(args, env=env, **kwargs)
    started.append(process)
    return process


class Lines:
    """A monitor's console lines as they come, each with its time of arrival."""

    def __init__(self, process):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self.read, args=(process,), daemon=True).start()

    def read(self, process):
        for raw in process.stdout:
            line = raw.decode(errors="replace").rstrip("\r\n")
            with self.lock:
                self.lines.append((time.time(), line))

    def all(self):
        with self.lock:
            return list(self.lines)


def state_lines(lines):
    """(seconds of the day, state) of each state line."""
    found = []
    for _, line in lines:
        m = re.match(r"^(\d\d):(\d\d):(\d\d) " + re.escape(TARGET) + r" is (Up|Down)\.", line)
        if m:
            found.append((int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]), m[4]))
    return found


def samples(expression):
    """The stored samples of one series: [(time, value)]."""
    result = query(expression + "[10m]")
    if len(result) != 1:
        raise SystemExit("FAIL: %s has %d series: %s" % (expression, len(result), result))
    return [(float(t), float(v)) for t, v in result[0]["values"]], result[0]["metric"]


def instant(expression):
    result = query(expression)
    return float(result[0]["value"][1]) if len(result) == 1 else None


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run():
    wait_until("node_exporter", lambda: "node_textfile_scrape_error" in get("http://127.0.0.1:9100/metrics"))
    wait_until("Prometheus", lambda: get("http://127.0.0.1:9090/-/ready") is not None)
    wait_until("the first scrape", lambda: instant('up{job="node"}') == 1.0)

    ready = os.path.join(scratch, "responder.ready")
    start(["nsenter", "-t", target_host, "-n", responder, "reply", "--drop-requests", "4,5",
           "--ready-file", ready, "--exit-after", "240000"])
    wait_until("the responder", lambda: os.path.exists(ready))

    link = start([vorlind, TARGET, "-t"], {"VORLIND_TEXTFILE": textfiles}, stdout=subprocess.PIPE)
    link_lines = Lines(link)
    later = start([vorlind, "127.0.0.1", "-s"], {"VORLIND_TEXTFILE": LATER}, stdout=subprocess.PIPE)
    later_lines = Lines(later)
    hostile = start([vorlind, HOSTILE], {"VORLIND_TEXTFILE": textfiles}, stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT)
    hostile_out = hostile.communicate(timeout=60)[0].decode(errors="replace")

    # A user's view: the link's state as an instant query gives it, and the
    # README's alert, polled while the outage comes and goes.
    polls, pending = [], False
    made_later, deadline, back_up = False, time.time() + 150, None
    while time.time() < deadline:
        value = instant('vorlind_link_up{target="%s"}' % TARGET)
        polls.append((time.time(), value))
        alerts = json.loads(get("http://127.0.0.1:9090/api/v1/alerts"))["data"]["alerts"]
        pending = pending or any(a["labels"].get("alertname") == "VorlindLinkDown" and
                                 a["labels"].get("target") == TARGET for a in alerts)
        if not made_later and len([l for l in later_lines.all() if " is Up." in l[1]]) >= 2:
            os.mkdir(LATER)  # after the later monitor's second probe, before its third
            made_later = True
        states = state_lines(link_lines.all())
        if len(states) >= 3 and back_up is None:
            back_up = time.time()
        if back_up is not None and time.time() - back_up > 3 * SCRAPE + QUERY_MARGIN:
            break
        time.sleep(POLL)
    counts = {name: instant('vorlind_probes_%s_total{target="%s"}' % (name, TARGET))
              for name in ("sent", "answered", "lost", "failed")}
    stop(link)
    later.wait(timeout=60)
    time.sleep(2 * SCRAPE + SAMPLE_MARGIN)  # the hostile file's and the later file's scrapes

    states = state_lines(link_lines.all())
    print("the link's lines:\n  " + "\n  ".join(l for _, l in link_lines.all()))
    check([s for _, s in states[:3]] == ["Up", "Down", "Up"], "the link's lines: Up, Down, Up")
    if len(states) < 3:
        return

    # The last change as Prometheus stored it: one value per change, each
    # its line's time of day to the second.
    changes_stored, labels = samples('vorlind_link_last_change_timestamp_seconds{target="%s"}' % TARGET)
    changes = []
    for _, value in changes_stored:
        if not changes or changes[-1] != value:
            changes.append(value)
    print("last changes stored: %s" % ", ".join("%.3f" % c for c in changes))
    check(len(changes) == 3, "three last-change values: the first probe and the two changes")
    check([int(c) % 86400 for c in changes] == [t for t, _ in states[:3]],
          "each last change is its line's time to the second: %s against %s" %
          ([time.strftime("%H:%M:%S", time.gmtime(c)) for c in changes],
           ["%02d:%02d:%02d" % (t // 3600, t // 60 % 60, t % 60) for t, _ in states[:3]]))
    check(labels.get("address") == TARGET and labels.get("host") == "gw-watch",
          "labels: %s" % {k: v for k, v in labels.items() if k in ("target", "address", "host")})

    # The link's state follows each change within one scrape.
    up_stored, _ = samples('vorlind_link_up{target="%s"}' % TARGET)
    for change, value in zip(changes[1:3], (0.0, 1.0)):
        first = next((t for t, v in up_stored if t > change - 0.5 and v == value), None)
        late = None if first is None else first - change
        check(late is not None and late <= SCRAPE + SAMPLE_MARGIN,
              "the first sample of link_up %d came %s s after its line (one scrape: %.1f s)" %
              (value, "never" if late is None else "%.3f" % late, SCRAPE))
        before = [v for t, v in up_stored if t < change - 0.5]
        check(bool(before) and before[-1] != value, "the samples before that line show the state before")
        seen = next((t for t, v in polls if t > change and v == value), None)
        late = None if seen is None else seen - change
        check(late is not None and late <= SCRAPE + POLL + QUERY_MARGIN,
              "an instant query showed link_up %d %s s after its line" %
              (value, "never" if late is None else "%.3f" % late))
    flips = sum(1 for a, b in zip(up_stored, up_stored[1:]) if a[1] != b[1])
    check(flips == 2, "link_up changed twice in its %d samples" % len(up_stored))
    check(pending, "the README's alert was pending for the link during the outage")
    check(counts["lost"] == 2 and counts["failed"] == 0 and
          counts["sent"] == counts["answered"] + 2, "the counters: %s" % counts)

    # A folder that cannot be written, told once, and once when it can.
    text = [l for _, l in later_lines.all()]
    cannot = ("The link's state for Prometheus cannot be written in the folder %s: No such file "
              "or directory. The file there is not updated while this lasts; this is told once."
              % LATER)
    again = "The link's state for Prometheus can be written in the folder %s again." % LATER
    print("the later folder's monitor:\n  " + "\n  ".join(text))
    check(text.count(cannot) == 1 and text.count(again) == 1 and
          text.index(cannot) < text.index(again), "told once that it cannot, once that it can again")
    with open(os.path.join(LATER, "vorlind_127.0.0.1.prom")) as file:
        check("vorlind_probes_sent_total{" in file.read(), "the later folder has its file")

    # The hostile target's labels come through node_exporter and Prometheus.
    print("the hostile target's monitor:\n  " + hostile_out.replace("\n", "\n  "))
    check(os.path.exists(os.path.join(textfiles, "vorlind_x%22%5Cy.prom")),
          "the hostile target's file name is encoded")
    check(instant("node_textfile_scrape_error") == 0.0, "node_exporter read every file")
    escaped = HOSTILE.replace("\\", "\\\\").replace('"', '\\"')
    check(instant('vorlind_probes_failed_total{target="%s"}' % escaped) == 4.0,
          "Prometheus has the hostile target's four failed probes under its own name")

    # The README's other alerts: the hostile target's probes fail; the
    # files' age is read from node_exporter's own metric.
    alerts = json.loads(get("http://127.0.0.1:9090/api/v1/alerts"))["data"]["alerts"]
    check(any(a["labels"].get("alertname") == "VorlindStateUnknown" and
              a["labels"].get("target") == HOSTILE for a in alerts) and
          not any(a["labels"].get("alertname") == "VorlindStateUnknown" and
                  a["labels"].get("target") == TARGET for a in alerts),
          "the README's alert for an unknown state is pending for the hostile target alone")
    ages = query('node_textfile_mtime_seconds{file=~"(.*/)?vorlind_.*[.]prom"}')
    check(len(ages) == 2, "the README's selector finds the age of both files: %s" %
          [a["metric"].get("file") for a in ages])

    # promtool on every file a monitor wrote; no temporary file is left.
    for folder in (textfiles, LATER):
        names = sorted(os.listdir(folder))
        check(all(n.endswith(".prom") for n in names), "%s holds only its files: %s" % (folder, names))
        for name in names:
            with open(os.path.join(folder, name), "rb") as file:
                lint = subprocess.run([promtool, "check", "metrics"], stdin=file,
                                      capture_output=True, text=True)
            check(lint.returncode == 0 and lint.stdout + lint.stderr == "",
                  "promtool check metrics %s: exit %d %r" % (name, lint.returncode,
                                                             lint.stdout + lint.stderr))
    rules = subprocess.run([promtool, "check", "rules", os.path.join(scratch, "vorlind-rules.yml")],
                           capture_output=True, text=True)
    print(rules.stdout.strip())
    check(rules.returncode == 0, "promtool check rules on the README's rule")
    with open(os.path.join(textfiles, "vorlind_10.63.0.2.prom")) as file:
        print("the link's file at the end:\n" + file.read())


try:
    run()
finally:
    for process in started:
        stop(process)
print("%d failed" % len(failures) if failures else "all passed")
sys.exit(1 if failures else 0)
