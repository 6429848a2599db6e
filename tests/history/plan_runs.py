#!/usr/bin/env python3
"""Runs real monitors that are stopped, killed, finish, never resolve their
target or are impersonated, all at once, and writes down what was planned.

usage: plan_runs.py rsyslog|journal VORLIND RESPONDER DNS_RESPONDER WORK PLAN_JSON

It runs in the receiver's namespaces (tests/deploy/receiver-test.sh), whose
network is the router: each monitor is a machine of its own (a network and
host-name namespace held by a process of ours, 10.62.N.2 behind 10.62.N.1),
and so is each target, where an icmp_responder of ours drops the echo
requests the plan names and writes down when each arrives (see
plan_outages.py). A machine's name server is 127.0.0.1 (receiver-test.sh),
where nothing answers, or our dns_responder, which knows no name. The monitors broadcast to their own network, where the
receiver is; under the journal each runs as its unit vorlind@TARGET.service.

What the plan says of each link is what the store can show of it, which
differs by receiver: the journal keeps the console lines, so it has neither
the stop message nor the marks. A period not monitored begins
- at the stop message of a run stopped by a signal (the journal: at the run's
  last line), and ends at the next start;
- at the last message of a run killed that does not confirm itself;
- at the last -s line plus 3 s, or the last mark plus its interval, of a run
  killed that confirms itself;
and the checker allows one probe cycle and the load's slack around each.
With HISTORY_SECOND_RECEIVER (a shell command) a second receiver runs in the
machine of the link stopped by SIGTERM, where that machine's broadcasts reach it too.
"""
import calendar
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

from plan_outages import Peer, service, wait_until

SIGNALS = {"TERM": signal.SIGTERM, "INT": signal.SIGINT, "HUP": signal.SIGHUP,
           "KILL": signal.SIGKILL}
GAP = 20          # seconds between a stop and the next start
MARK = 10         # VORLIND_MARK of the run that confirms itself with marks
PROBE_PAUSE = 3   # the -s lines' interval while the link is up
RECORD = "/var/log/vorlind.log"


def namespace_of(pid):
    return os.readlink("/proc/%s/ns/net" % pid)


def run(*command):
    subprocess.run(command, check=True)


class Machine:
    """A network and host-name namespace held by a process of ours, wired
    to the router on 10.62.SUBNET.0/24."""

    def __init__(self, subnet, host_name):
        self.holder = subprocess.Popen(["unshare", "--net", "--uts", "sleep", "900"])
        self.pid = self.holder.pid
        wait_until(lambda: namespace_of(self.pid) != namespace_of("self"), 10)
        self.address, self.gateway = "10.62.%d.2" % subnet, "10.62.%d.1" % subnet
        run("ip", "link", "add", "r%d" % subnet, "type", "veth", "peer", "name", "eth0",
            "netns", str(self.pid))
        run("ip", "addr", "add", self.gateway + "/24", "dev", "r%d" % subnet)
        run("ip", "link", "set", "r%d" % subnet, "up")
        self.inside("ip link set lo up && ip addr add %s/24 dev eth0 && ip link set eth0 up && "
                    "ip route add default via %s && hostname %s"
                    % (self.address, self.gateway, host_name))

    def inside(self, script):
        run("nsenter", "-t", str(self.pid), "-n", "-u", "sh", "-c", script)

    def listens(self, port):
        """Whether a UDP socket of the machine is bound to PORT."""
        return subprocess.run(["nsenter", "-t", str(self.pid), "-n", "ss", "-Hlun", "sport = :%d" % port],
                              capture_output=True, text=True).stdout.strip() != ""

    def popen(self, command, **options):
        return subprocess.Popen(["nsenter", "-t", str(self.pid), "-n", "-u", *command], **options)

    def send_udp(self, text, to):
        self.inside("python3 -c 'import socket,sys; socket.socket(socket.AF_INET, "
                    "socket.SOCK_DGRAM).sendto(sys.argv[1].encode(), (sys.argv[2], 514))' '%s' %s"
                    % (text.replace("'", "'\\''"), to))


def default_signals():
    """The monitors start with the signals a service manager gives them: none
    ignored (a signal ignored at the start stays ignored), whatever ran us."""
    for number in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
        signal.signal(number, signal.SIG_DFL)


def stamp_seconds(text):
    """An RFC 3339 stamp of the record ("2027-01-03T04:24:02.165503+00:00") in seconds."""
    whole, fraction = re.match(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(\.\d+)?\+00:00", text).groups()
    return calendar.timegm(time.strptime(whole, "%Y-%m-%dT%H:%M:%S")) + float(fraction or 0)


class Link:
    """One monitor's machine, its target and the runs of its monitor."""

    def __init__(self, setting, index, host, drops, target=None):
        self.setting, self.index = setting, index
        self.machine = Machine(20 + index, host)
        self.peer, self.target = None, target
        if target is None:
            peer_machine = Machine(40 + index, "target-%d" % index)
            peer_machine.inside("sysctl -qw net.ipv4.icmp_echo_ignore_all=1")
            self.peer = Peer("target-%d" % index, peer_machine.pid, setting.responder,
                             setting.work, drops)
            self.target = peer_machine.address
            setting.machines.append(peer_machine)
        self.name = "%s %s" % (host if setting.kind == "rsyslog" else "gw-watch", self.target)
        self.work = os.path.join(setting.work, "link-%d" % index)
        os.makedirs(self.work)
        self.running, self.not_monitored, self.notes, self.last_outage = None, [], {}, []
        self.helpers = []  # processes of ours beside the monitor on its machine

    def start(self, options, environment=()):
        self.notes.setdefault("started", time.time())
        self.running = self.machine.popen(
            [*service(self.target), "env", *environment, self.setting.vorlind, self.target, *options],
            cwd=self.work, stdout=subprocess.DEVNULL)
        return time.time()

    def arrivals(self, count):
        """The arrival of request COUNT, once it came."""
        wait_until(lambda: len(self.peer.arrivals) >= count, 60, follow=(self.peer,))
        return self.peer.arrivals[count - 1]

    def stop(self, name):
        """Ends the running monitor with signal NAME; when it ended."""
        self.running.send_signal(SIGNALS[name])
        self.running.wait(10)
        self.running = None
        return time.time()

    def plan(self):
        outages = (self.peer.outages() if self.peer else []) + self.last_outage
        # The second receiver, on the machine itself, has its broadcasts also from loopback.
        senders = [self.machine.address] + (["127.0.0.1"] if self.index == 0 else [])
        senders = {"senders": senders} if self.setting.kind == "rsyslog" else {}
        return {"outages": outages, "not_monitored": self.not_monitored, **senders, **self.notes}


def sleep_until(moment):
    time.sleep(max(0.0, moment - time.time()))


def last_stored(link, pattern, after, seconds):
    """The time of the first line of LINK's machine in the record that matches
    PATTERN and came after AFTER, waiting up to SECONDS for it; None without one."""
    line = re.compile(r"^(\S+) %s <\d+>VORLIND:\d+ %s" % (re.escape(link.machine.address), pattern))
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with open(RECORD, encoding="utf-8", errors="replace") as stream:
                for text in stream:
                    match = line.match(text)
                    if match and stamp_seconds(match.group(1)) > after:
                        return stamp_seconds(match.group(1))
        except OSError:
            pass
        time.sleep(0.1)
    return None


# The scenarios: each runs in a thread of its own and leaves its last run
# (if any) in link.running, which the end of the plan stops with SIGTERM.

def stopped_by(name):
    """Link up, down for one probe, up; stopped a second after the Up line by
    signal NAME; started again GAP seconds later."""
    def scenario(link):
        link.start(["-t"])
        up_line = link.arrivals(3)
        sleep_until(up_line + 1)
        stopped = link.stop(name)
        sleep_until(stopped + GAP)
        restarted = link.start(["-t"])
        shows_stop = name != "KILL" and link.setting.kind == "rsyslog"
        link.not_monitored.append([stopped if shows_stop else up_line, restarted])
        link.notes["stopped"] = [name, stopped]
        link.arrivals(4)
    return scenario


def killed_for_good(link):
    """Killed a second after its Up line, never started again: unchanged but
    unconfirmed from that line to the end of the record."""
    link.start(["-t"])
    up_line = link.arrivals(3)
    sleep_until(up_line + 1)
    link.stop("KILL")
    link.notes["unconfirmed_from"] = up_line


def every_probe_killed(link):
    """-s: a line per probe, down for two probes; killed a second after the
    Up line, started again GAP seconds later."""
    link.start(["-t", "-s"])
    up_line = link.arrivals(4)
    sleep_until(up_line + 1)
    killed = link.stop("KILL")
    sleep_until(killed + GAP)
    restarted = link.start(["-t", "-s"])
    link.not_monitored.append([up_line + PROBE_PAUSE, restarted])
    link.arrivals(5)


def marks_killed(link):
    """VORLIND_MARK: after its Up line a mark MARK seconds later; killed a
    second after the mark, started again when the run has been silent GAP
    seconds past the mark's interval. The journal keeps no marks: there the
    run is one that does not confirm itself."""
    environment = ["VORLIND_MARK=%d" % MARK]
    link.start(["-t"], environment)
    up_line = link.arrivals(3)
    last = up_line
    if link.setting.kind == "rsyslog":
        mark = last_stored(link, "%s is still Up[.]" % re.escape(link.target), up_line, MARK + 10)
        link.notes["mark"] = mark
        last = mark + MARK if mark else up_line + 2 * MARK
        sleep_until((mark or up_line + MARK) + 1)
    else:
        sleep_until(up_line + MARK + 1)
    killed = link.stop("KILL")
    sleep_until(max(killed, last) + GAP)
    restarted = link.start(["-t"], environment)
    link.not_monitored.append([last, restarted])
    link.arrivals(4)


def four_probes(link):
    """Without -t: four probes, the last unanswered, and the run ends: down
    from the last probe to its end."""
    link.start([])
    link.running.wait(60)
    link.running = None
    ended = time.time()
    link.last_outage.append([link.arrivals(4), ended, "stop"])
    link.notes["ended"] = ended


def never_resolves(link):
    """A target whose name no look-up finds, nothing answering the machine's
    name server: every probe fails."""
    link.start(["-t"])
    link.notes["availability"] = None


def no_such_name(link):
    """A target whose name the machine's name server, our DNS responder,
    says does not exist: every probe fails."""
    ready = os.path.join(link.work, "dns.ready")
    link.helpers.append(link.machine.popen([link.setting.dns_responder, "--ready-file", ready,
                                            "--exit-after", "240000"]))
    wait_until(lambda: os.path.exists(ready), 10)
    never_resolves(link)


def impersonated(link):
    """Down for two probes; meanwhile another machine sends an Up line in this
    machine's name, with the sequence number of the real one to come."""
    link.start(["-t"])
    down = link.arrivals(2)
    sleep_until(down + 6)
    forger = link.setting.forger
    if link.setting.kind == "rsyslog":
        forger.send_udp('<2>VORLIND:00004 %s is Up. Bytes Rx=72. Time=0ms. Link change delta=01s. '
                        'H="%s" (ID=20000)' % (link.target, link.name.split()[0]), forger.gateway)
        link.notes["forged_by"] = forger.address
    link.arrivals(4)


def foreign_tag(link):
    """Down for two probes; meanwhile another program of the machine logs a
    line that reads as the monitor's Up line under a tag of its own."""
    link.start(["-t"])
    down = link.arrivals(2)
    sleep_until(down + 6)
    up = "%s is Up. Bytes Rx=72. Time=0ms. Link change delta=01s." % link.target
    if link.setting.kind == "rsyslog":
        host = link.name.split()[0]
        link.machine.send_udp('<2>FOO:00004 %s H="%s" (ID=20000)' % (up, host), link.machine.gateway)
    else:
        other = link.machine.popen([*service(link.target)[:4], "systemd-cat", "-t", "FOO", "sh", "-c",
                                    'echo "$(date +%%H:%%M:%%S) %s"; sleep 2' % up])
        other.wait(20)
    link.arrivals(4)


class Setting:
    def __init__(self, kind, vorlind, responder, work):
        self.kind, self.vorlind, self.responder, self.work = kind, vorlind, responder, work
        self.machines, self.forger = [], None


def main():
    kind, vorlind, responder, dns_responder, work, plan_path = sys.argv[1:7]
    setting = Setting(kind, vorlind, responder, work)
    setting.dns_responder = dns_responder
    default_signals()
    # The machine's name, the requests its target drops, the scenario and its group in the checks.
    scenarios = [("m-term", [2], stopped_by("TERM"), "stops"),
                 ("m-int", [2], stopped_by("INT"), "stops"),
                 ("m-hup", [2], stopped_by("HUP"), "stops"),
                 ("m-kill", [2], stopped_by("KILL"), "stops"),
                 ("m-killed", [2], killed_for_good, "stops"),
                 ("m-every", [2, 3], every_probe_killed, "confirming"),
                 ("m-marks", [2], marks_killed, "confirming"),
                 ("m-four", [4], four_probes, "finished"),
                 ("m-nowhere", [], never_resolves, "unresolved"),
                 ("m-nxdomain", [], no_such_name, "unresolved"),
                 ("gw", [2, 3], impersonated, "identity"),
                 ("m-foreign", [2, 3], foreign_tag, "identity")]
    links, threads, second = [], [], None
    failures = []
    try:
        setting.forger = Machine(60, "forger")
        setting.machines.append(setting.forger)
        for index, (host, drops, scenario, group) in enumerate(scenarios):
            target = {never_resolves: "nowhere.invalid", no_such_name: "nowhere.test"}.get(scenario)
            links.append(Link(setting, index, host, drops, target))
            links[-1].notes["group"] = group
        if os.environ.get("HISTORY_SECOND_RECEIVER"):
            second = links[0].machine.popen(["sh", "-c", os.environ["HISTORY_SECOND_RECEIVER"]])
            wait_until(lambda: links[0].machine.listens(514), 10, step=0.1)

        def follow(link, scenario):
            try:
                scenario(link)
            except BaseException as failure:  # a scenario that cannot go on fails the plan
                failures.append("%s: %r" % (link.name, failure))
        for link, (_, _, scenario, _) in zip(links, scenarios):
            threads.append(threading.Thread(target=follow, args=(link, scenario)))
            threads[-1].start()
        for thread in threads:
            thread.join(240)
        time.sleep(2)
    finally:
        ended = time.time()
        for link in links:
            if link.running:
                link.notes["ended"] = link.stop("TERM")
        time.sleep(1)
        helpers = [helper for link in links for helper in link.helpers]
        for process in [link.peer.process for link in links if link.peer] + helpers + ([second] if second else []):
            process.terminate()
            process.wait(10)
        for link in links:
            if link.peer:
                link.peer.follow()
        for machine in setting.machines + [link.machine for link in links]:
            machine.holder.kill()
    if failures:
        raise SystemExit("the plan could not be followed: %s" % "; ".join(failures))
    plan = {"kind": kind, "ended": ended, "links": {link.name: link.plan() for link in links}}
    with open(plan_path, "w") as stream:
        json.dump(plan, stream, indent=1)
    print(json.dumps(plan, indent=1))


if __name__ == "__main__":
    main()
