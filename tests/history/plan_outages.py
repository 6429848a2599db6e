#!/usr/bin/env python3
"""Runs real monitors against scripted peers and writes down what was planned.

usage: plan_outages.py VORLIND RESPONDER WORK PLAN_JSON M1 M2 P1 P2

M1 and M2 are processes holding the two monitors' network namespaces, P1
and P2 those of their targets, 10.62.11.2 and 10.62.12.2, where an
icmp_responder of ours answers or drops each echo request as planned. The
outages are planned in probes: the responder drops request n when n is in
the link's plan and writes down when every request arrives, so that an
outage runs from the arrival of its first dropped request to the arrival of
the next answered one, however late this script reads them. Link A goes
down twice, its monitor is stopped moments after its last line, run once
without the right to raw sockets (four failed probes) and started again;
link B flaps, its monitor printing every probe (-s), on a machine named
gw-watch-b.
"""
import json
import os
import subprocess
import sys
import time


class Peer:
    """A target host: a responder whose answers follow the plan."""

    def __init__(self, name, namespace, responder, work, drops):
        self.name, self.drops, self.arrivals = name, set(drops), []
        self.arrivals_file = os.path.join(work, name + ".arrivals")
        ready = os.path.join(work, name + ".ready")
        self.process = subprocess.Popen(
            ["nsenter", "-t", str(namespace), "-n", responder, "reply",
             "--drop-requests", ",".join(str(n) for n in sorted(drops)),
             "--arrivals-file", self.arrivals_file, "--ready-file", ready, "--exit-after", "240000"])
        wait_until(lambda: os.path.exists(ready), 10)

    def follow(self):
        """The arrivals the responder has written down so far."""
        try:
            with open(self.arrivals_file) as stream:
                lines = [line for line in stream.read().split("\n")[:-1] if line]
        except OSError:
            return
        self.arrivals = [float(line.split()[1]) for line in lines]

    def outages(self):
        planned, number = [], 1
        while number <= len(self.arrivals):
            if number in self.drops:
                end = number
                while end in self.drops:
                    end += 1
                if end <= len(self.arrivals):
                    planned.append([self.arrivals[number - 1], self.arrivals[end - 1]])
                number = end
            number += 1
        return planned


def wait_until(condition, seconds, step=0.01, follow=()):
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            raise SystemExit("timed out after %ss" % seconds)
        for peer in follow:
            peer.follow()
        time.sleep(step)


def service(target):
    """With HISTORY_JOURNAL_SLICE, the monitor runs as systemd runs
    vorlind@TARGET.service: in the unit's control group, without colour,
    its console lines on the journal's stream under the name vorlind."""
    units = os.environ.get("HISTORY_JOURNAL_SLICE")
    if not units:
        return []
    unit = os.path.join(units, "vorlind@%s.service" % target)
    os.makedirs(unit, exist_ok=True)
    return ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', unit,
            "systemd-cat", "-t", "vorlind", "env", "NO_COLOR=1"]


def named(host):
    """The monitor under a host name of its own, in a UTS namespace of its own."""
    return ["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', host]


def monitor(namespace, vorlind, target, work, options, prefix=()):
    return subprocess.Popen(["nsenter", "-t", str(namespace), "-n", *service(target), *prefix,
                             vorlind, target, *options], cwd=work, stdout=subprocess.DEVNULL)


def stop(process):
    process.terminate()
    process.wait(10)


# The second monitor's machine has a name of its own, as two machines have:
# the same name from another address would be a machine of its own ("via").
SECOND_HOST = "gw-watch-b"


def second_link():
    """The journal names the machine it runs on, whichever monitor wrote the line."""
    host = "gw-watch" if os.environ.get("HISTORY_JOURNAL_SLICE") else SECOND_HOST
    return host + " 10.62.12.2"


def main():
    vorlind, responder, work, plan_path = sys.argv[1:5]
    m1, m2, p1, p2 = sys.argv[5:9]
    peer_a = Peer("a", p1, responder, work, [3, 7])
    peer_b = Peer("b", p2, responder, work, [3, 5, 7])
    peers = (peer_a, peer_b)
    monitors = []
    try:
        monitors.append(monitor(m1, vorlind, "10.62.11.2", work, ["-t"]))
        monitors.append(monitor(m2, vorlind, "10.62.12.2", work, ["-t", "-s"], named(SECOND_HOST)))
        # Stopped moments after its last line, the Up line that ends the
        # second outage: where the record shows it gone whether or not a
        # stop message tells it (the journal has none).
        wait_until(lambda: len(peer_a.arrivals) >= 8, 90, follow=peers)
        wait_until(lambda: time.time() > peer_a.arrivals[7] + 0.5, 5, follow=peers)
        stop(monitors.pop(0))
        peer_a.follow()
        restarted = len(peer_a.arrivals)  # the restarted run's first probe
        failing_start = time.time()
        failing = monitor(m1, vorlind, "10.62.11.2", work, ["-t"],
                          ["setpriv", "--bounding-set", "-net_raw", "--"])
        wait_until(lambda: failing.poll() is not None, 30, follow=peers)
        time.sleep(3)  # longer than the moments a monitor's start takes, even on a loaded machine
        restart = time.time()
        monitors.append(monitor(m1, vorlind, "10.62.11.2", work, ["-t"]))
        wait_until(lambda: len(peer_a.arrivals) >= restarted + 3 and len(peer_b.arrivals) >= 9, 60,
                   follow=peers)
        time.sleep(1)
    finally:
        for process in monitors:
            stop(process)
        for peer in peers:
            stop(peer.process)
            peer.follow()
    plan = {
        "gw-watch 10.62.11.2": {"outages": peer_a.outages(),
                                "not_monitored": [[failing_start, peer_a.arrivals[restarted]]]},
        second_link(): {"outages": peer_b.outages(), "not_monitored": []},
        "restart": restart,
    }
    with open(plan_path, "w") as stream:
        json.dump(plan, stream, indent=1)
    print(json.dumps(plan, indent=1))


if __name__ == "__main__":
    main()
