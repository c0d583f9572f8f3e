#!/usr/bin/env python3
"""Random mechanical networks, run by `udm-host simulate` and, as their
electrical analogue, by ngspice; the two must agree.

A manual check, not part of the test command (it needs ngspice and takes a
few minutes for a few hundred cases):

    tests/simulate/peer/compare.py build/native/bin/udm-host \\
        build/native/bin/Rovesk.so --cases 300 --seed 1

The analogue: velocity is voltage, force is current. A mass is a capacitor
to ground, a spring an inductor (L = 1/k, its preload the initial current),
a damper a resistor (R = 1/c), a force source a current source, a velocity
source a voltage source and the translational ground a 0 V source from GND
to Nul (its current is the ground's F). Every element's force is read from
a 0 V source in series with it; a node's displacement from a 1 F capacitor
charged by a current equal to the node's voltage.

The host runs every network at a step h, h/2 and h/4 with the method the
case draws; the difference of the last two runs estimates the error of the
finest (Richardson: order 1 for euler, 2 for bdf2). ngspice runs second-order
gear with tight tolerances and a step of at most a fiftieth of the finest,
with a time point at every row of the host (a source of its own with corners
there), from its initial conditions (uic). Every column of the finest run must
lie within three error estimates plus a floor of 1e-5 of the column's largest
value (1e-4 or 1e-3 where ngspice needed looser tolerances). Rows within three
steps after a jump of a source, where the response is an impulse one step
long, are not compared. A network whose columns do not shrink by the method's
factor from h/2 to h/4 (a mode the step does not resolve, which both methods
damp and ngspice keeps) is counted but not compared; so is one that ngspice
cannot run.

Beside every case run two more networks: one that must be refused (a part
that floats free of the frame, a loop of velocity constraints; the exit code
and the message are checked) and one of values anywhere in the doubles, which
must end in an error or in finite values only. Every run that exits 0 must
write finite values. Failing cases are kept under --keep (default
/tmp/peer-cases) with the host's netlist and the ngspice deck; `--only N`
runs case N alone and keeps its files.
"""

import argparse
import bisect
import concurrent.futures
import functools
import math
import os
import random
import subprocess
import sys

JUMP_WIDTH = 1e-4  # of the host's step: a jump, as a ramp for ngspice


def fmt(x):
    return repr(float(x))


class Source:
    """A waveform, written for both simulators; `jumps` are its
    discontinuities, which start an impulse of one step in the response."""

    def __init__(self, rng, amp, stop, h):
        kind = rng.choice(["const", "step", "pwl", "sine", "pulse"])
        self.kind = kind
        self.jumps = []

        def t_any():
            # On the grid, or anywhere between grid points.
            if rng.random() < 0.5:
                return h * rng.randint(1, int(0.8 * stop / h))
            return rng.uniform(0.05, 0.8) * stop

        def val():
            return amp * rng.uniform(-1, 1)

        if kind == "const":
            v = val()
            self.host = fmt(v)
            self.spice = "DC " + fmt(v)
            self.jumps = [0.0] if v != 0 else []
        elif kind == "step":
            v, t = val(), t_any()
            self.host = "step %s %s" % (fmt(v), fmt(t))
            self.spice = self._pwl([(0, 0), (t, 0), (t, v)], h)
            self.jumps = [t]
        elif kind == "pwl":
            n = rng.randint(2, 5)
            ts = sorted(t_any() for _ in range(n))
            for j in range(1, n):  # pieces of at least two steps
                ts[j] = max(ts[j], ts[j - 1] + 2 * h)
            pts = []
            for t in ts:
                pts.append((t, val()))
                if rng.random() < 0.2:
                    pts.append((t, val()))  # a jump: two points at one time
                    self.jumps.append(t)
            self.host = "pwl " + " ".join(fmt(t) + " " + fmt(v) for t, v in pts)
            first = pts[0][1]
            if first != 0:
                self.jumps.append(0.0)
            self.spice = self._pwl([(0, first)] + pts, h)
        elif kind == "sine":
            off, a = val(), val()
            f = rng.uniform(0.5, 4) / stop
            delay = t_any() if rng.random() < 0.5 else 0.0
            phase = rng.choice([0.0, 90.0, rng.uniform(-180, 180)])
            self.host = "sine %s %s %s %s %s" % (fmt(off), fmt(a), fmt(f), fmt(delay), fmt(phase))
            self.spice = "SIN(%s %s %s %s 0 %s)" % (fmt(off), fmt(a), fmt(f), fmt(delay), fmt(phase))
            if off + a * math.sin(math.radians(phase)) != 0:
                self.jumps.append(0.0)
        else:
            lo, hi = val(), val()
            delay = t_any() * 0.5
            rise = rng.choice([0.0, rng.uniform(2, 6) * h])
            fall = rng.choice([0.0, rng.uniform(2, 6) * h])
            width = rng.uniform(2, 40) * h
            period = rng.choice([None, rise + fall + width + rng.uniform(2, 60) * h])
            self.host = "pulse %s %s %s %s %s %s" % tuple(map(fmt, (lo, hi, delay, rise, fall, width)))
            if period is not None:
                self.host += " " + fmt(period)
            pts = [(0, lo)]
            if lo != 0:
                self.jumps.append(0.0)
            start = delay
            while start < stop:
                pts += [(start, lo), (start + rise, hi), (start + rise + width, hi),
                        (start + rise + width + fall, lo)]
                if rise == 0:
                    self.jumps.append(start)
                if fall == 0:
                    self.jumps.append(start + width)
                if period is None:
                    break
                start += period
            self.spice = self._pwl(pts, h)

    @staticmethod
    def _pwl(pts, h):
        # The point after a jump moves on along its own piece, so that only
        # the jump itself becomes a ramp.
        out, last = [], None
        for k, (t, v) in enumerate(pts):
            if last is not None and t <= last:
                t2 = last + JUMP_WIDTH * h
                nxt = [p for p in pts[k + 1:] if p[0] > t2]
                if nxt:
                    v += (nxt[0][1] - v) * (t2 - t) / (nxt[0][0] - t)
                t = t2
            out.append((t, v))
            last = t
        return "PWL(" + " ".join(fmt(t) + " " + fmt(v) for t, v in out) + ")"


class Net:
    def __init__(self):
        self.host = []
        self.spice = []
        self.columns = {}  # host column -> ngspice vector, with its sign
        self.nodes = []
        self.jumps = [0.0]
        self.initial = []
        self.count = 0
        self.cell_of = {}  # host column -> typical magnitude in its cell

    def name(self, prefix):
        self.count += 1
        return "%s%d" % (prefix, self.count)

    def sense(self, name, a, force):
        """A 0 V source from node a to a new node, through which the
        element's force flows."""
        s = "s_" + name
        self.spice.append("VS_%s %s %s DC 0" % (name, sp(a), s))
        self.columns[name + ".F"] = ("i(vs_%s)" % name.lower(), 1.0)
        self.cell_of[name + ".F"] = force
        return s


def sp(node):
    return "0" if node == "0" else "n" + node


def random_cell(rng, net, stop, h, cell):
    """A group of nodes tied to the frame, its values around one scale."""
    scale = 10 ** rng.uniform(-6, 7)  # kg
    w0 = 10 ** rng.uniform(0.3, 1.2) / stop * 2  # rad/s
    n = rng.randint(1, 4)
    nodes = ["c%dn%d" % (cell, i) for i in range(n)]
    net.nodes += nodes
    for nd in nodes:
        net.cell_of["v(%s)" % nd] = 1.0
        net.cell_of["x(%s)" % nd] = 1.0 / w0
    touched = set()  # nodes held by a velocity constraint
    parent = {nd: nd for nd in nodes + ["0"]}

    def find(a):
        while parent[a] != a:
            a = parent[a]
        return a

    def spring(a, b):
        nm = net.name("K")
        k = scale * w0 * w0 * 10 ** rng.uniform(-1, 1)
        net.host.append("spring %s %s %s %s" % (nm, a, b, fmt(k)))
        s = net.sense(nm, a, scale * w0)
        pre = ""
        if rng.random() < 0.25:
            f0 = scale * w0 * rng.uniform(-1, 1)
            net.initial.append("%s.F %s" % (nm, fmt(f0)))
            pre = " IC=" + fmt(f0)
        net.spice.append("L%s %s %s %s%s" % (nm, s, sp(b), fmt(1 / k), pre))

    def damper(a, b):
        nm = net.name("D")
        c = scale * w0 * 10 ** rng.uniform(-1.5, 0.5)
        net.host.append("damper %s %s %s %s" % (nm, a, b, fmt(c)))
        s = net.sense(nm, a, scale * w0)
        net.spice.append("R%s %s %s %s" % (nm, s, sp(b), fmt(1 / c)))

    masses = set()
    for i, nd in enumerate(nodes):
        # Tie every node to the frame or to an earlier node of the cell.
        other = rng.choice(["0"] + nodes[:i])
        how = rng.choice(["mass", "spring", "damper", "both", "velocity", "ground"])
        if how in ("velocity", "ground") and find(nd) == find(other):
            how = "damper"
        if how == "mass":
            masses.add(nd)
        elif how == "spring":
            spring(nd, other)
        elif how == "damper":
            damper(nd, other)
        elif how == "both":
            spring(nd, other)
            damper(nd, other)
        else:
            add_constraint(rng, net, how, nd, other, scale, w0, stop, h, touched)
            parent[find(nd)] = find(other)
    # More elements anywhere in the cell.
    for _ in range(rng.randint(0, 2 * n)):
        a, b = rng.sample(nodes + ["0"], 2)
        what = rng.choice(["mass", "spring", "damper", "force", "force", "velocity", "ground"])
        if what == "mass":
            nd = a if a != "0" else b
            masses.add(nd)
        elif what == "spring":
            spring(a, b)
        elif what == "damper":
            damper(a, b)
        elif what == "force":
            nm = net.name("P")
            src = Source(rng, scale * w0 * 10 ** rng.uniform(-1, 1), stop, h)
            net.host.append("force %s %s %s %s" % (nm, a, b, src.host))
            s = net.sense(nm, b, scale * w0)
            net.spice.append("I%s %s %s %s" % (nm, s, sp(a), src.spice))
            net.jumps += src.jumps
        elif find(a) != find(b):
            add_constraint(rng, net, what, a, b, scale, w0, stop, h, touched)
            parent[find(a)] = find(b)
    for nd in sorted(masses):
        nm = net.name("M")
        m = scale * 10 ** rng.uniform(-0.5, 0.5)
        net.host.append("mass %s %s %s" % (nm, nd, fmt(m)))
        s = net.sense(nm, nd, scale * w0)
        ic = ""
        if nd not in touched and rng.random() < 0.4:
            v0 = rng.uniform(-2, 2)
            net.initial.append("v(%s) %s" % (nd, fmt(v0)))
            ic = " IC=" + fmt(v0)
        net.spice.append("C%s %s 0 %s%s" % (nm, s, fmt(m), ic))


def add_constraint(rng, net, what, a, b, scale, w0, stop, h, touched):
    touched.update((a, b))
    if what == "velocity":
        nm = net.name("V")
        src = Source(rng, 10 ** rng.uniform(-1, 0.5), stop, h)
        net.host.append("velocity %s %s %s %s" % (nm, a, b, src.host))
        net.spice.append("V%s %s %s %s" % (nm, sp(a), sp(b), src.spice))
        net.columns[nm + ".F"] = ("i(v%s)" % nm.lower(), -1.0)
        net.jumps += src.jumps
    else:
        nm = net.name("G")
        net.host.append("component %s $LIBRARY GND=%s Nul=%s" % (nm, a, b))
        net.spice.append("V%s %s %s DC 0" % (nm, sp(a), sp(b)))
        net.columns[nm + ".F"] = ("i(v%s)" % nm.lower(), 1.0)
    net.cell_of[nm + ".F"] = scale * w0


def build(rng, stop, h, method):
    net = Net()
    for cell in range(rng.randint(1, 3)):
        random_cell(rng, net, stop, h, cell)
    for nd in net.nodes:
        net.columns["v(%s)" % nd] = ("v(%s)" % sp(nd), 1.0)
        net.columns["x(%s)" % nd] = ("v(x_%s)" % nd, 1.0)
        net.spice.append("Gx_%s 0 x_%s %s 0 1" % (nd, nd, sp(nd)))
        net.spice.append("Cx_%s x_%s 0 1 IC=0" % (nd, nd))
    if net.initial:
        net.host.append("initial " + " ".join(net.initial))
    net.host.append("transient %s %s %s" % (fmt(h), fmt(stop), method))
    return net


def run_host(args, path, h, method, csv):
    p = subprocess.run([args.host, "simulate", args.library, path, "--step", fmt(h),
                        "--method", method, "--csv", csv, "--quiet"],
                       capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        return None, p.stderr.strip()
    with open(csv) as f:
        lines = [l for l in f.read().splitlines() if not l.startswith("#")]
    head = lines[0].split(",")
    rows = [[float(x) for x in l.split(",")] for l in lines[1:]]
    for r in rows:
        if not all(math.isfinite(x) for x in r):
            return None, "exit 0 with a value that is not finite: %r" % r
    return (head, rows), None


# From tight to looser: ngspice gives up on some networks at the tightest.
TOLERANCES = [("reltol=1e-9 abstol=1e-20 vntol=1e-14 chgtol=1e-24", 1e-5),
              ("reltol=1e-7 abstol=1e-18 vntol=1e-12", 1e-4),
              ("reltol=1e-6 abstol=1e-15 vntol=1e-12", 1e-3)]


def run_spice(net, path, h, stop, times):
    err = None
    for options, floor in TOLERANCES:
        ref, err = run_spice_once(net, path, h, stop, options, times)
        if ref is not None:
            return ref, floor
    return None, err


def run_spice_once(net, path, h, stop, options, times):
    vecs = sorted(set(v for v, _ in net.columns.values()))
    raw = path + ".raw"
    if os.path.exists(raw):
        os.remove(raw)
    with open(path, "w") as f:
        f.write("peer\n" + "\n".join(net.spice) + "\n")
        # A source on its own, whose corners make ngspice take a time point
        # at each of the host's, so that no row is interpolated across a
        # corner of a waveform.
        f.write("Vtimes times 0 PWL(0 0 %s)\nRtimes times 0 1\n" % " ".join(
            "%s %d" % (fmt(t), k % 2) for k, t in enumerate(times[1:], 1)))
        f.write(".options method=gear maxord=2 %s\n" % options)
        f.write(".control\ntran %s %s 0 %s uic\nset filetype=ascii\nwrite %s.raw %s\nquit\n.endc\n.end\n"
                % (fmt(h * JUMP_WIDTH), fmt(stop), fmt(h / 50), path, " ".join(vecs)))
    try:
        p = subprocess.run(["ngspice", "-b", path], capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None, "ngspice takes more than a minute"
    if not os.path.exists(raw):
        return None, "ngspice: " + (p.stdout + p.stderr)[-400:]
    with open(raw) as f:
        text = f.read().split("Values:\n", 1)
    points = int(text[0].split("No. Points:")[1].split()[0])
    if points > 300000:
        return None, "ngspice takes %d time points" % points
    names = []
    for l in text[0].split("Variables:\n", 1)[1].splitlines():
        names.append(l.split()[1])
    nums = [float(t) for i, t in enumerate(text[1].split()) if True]
    # Values: each point is its index, then one number per variable.
    k = len(names) + 1
    pts = [nums[i:i + k] for i in range(0, len(nums), k)]
    cols = {n: [p[j + 1] for p in pts] for j, n in enumerate(names)}
    if not pts or cols["time"][-1] < stop * (1 - 1e-9):
        return None, "ngspice stopped early: " + (p.stdout + p.stderr)[-300:]
    return cols, None


def distance(ts, ys, t, u):
    """How far u lies from the reference at t. ngspice does not always take
    a time point at each of the host's (it moves or drops some of the breaks
    asked for), and its first point after a break, a tiny step, gives a
    capacitor's current only to its voltage's tolerance over that step. So
    the reference at t is anywhere between the values of ngspice's points
    next to t, and u is as close as the closest of them."""
    k = bisect.bisect_left(ts, t)
    near = [ys[n] for n in (k - 2, k - 1, k, k + 1) if 0 <= n < len(ts)]
    if 0 < k < len(ts):
        lo, hi = sorted((ys[k - 1], ys[k]))
        if lo <= u <= hi:
            return 0.0
    return min(abs(u - y) for y in near)


def compare(net, ref, floor, runs, h, order):
    """Per column: the deviation of the finest run from the reference, its
    tolerance, and whether the three runs show the method's order."""
    head = runs[0][0]
    at = [{round(r[0] / (h * 1e-7)): r for r in rows} for _, rows in runs]
    ts = ref["time"]
    rows = []
    for r in runs[0][1]:
        t = r[0]
        key = round(t / (h * 1e-7))
        if key in at[1] and key in at[2] and not any(0 <= t - tj <= 3.01 * h for tj in net.jumps):
            rows.append((r, at[1][key], at[2][key]))
    result = {}
    for j, col in enumerate(head[1:], 1):
        vec, sign = net.columns[col]
        ys = [sign * y for y in ref[vec]]
        scale = max(abs(y) for y in ys)
        dev = dev_x = e1 = e2 = 0.0
        for r0, r1, r2 in rows:
            u0, u1, u2 = r0[j], r1[j], r2[j]
            dev = max(dev, distance(ts, ys, r0[0], u2))
            # The finest run with its error estimate taken off.
            dev_x = max(dev_x, distance(ts, ys, r0[0], u2 + (u2 - u1) / (2 ** order - 1)))
            e1 = max(e1, abs(u0 - u1))
            e2 = max(e2, abs(u1 - u2))
        # A column that stays near zero (a force the rest of its cell
        # balances) is measured against its cell: ngspice's tolerances are
        # relative to the cell's larger currents.
        base = floor * scale + 1e-7 * net.cell_of[col]
        tol = 3 * e2 / (2 ** order - 1) + base
        # The step is small enough when halving it again shrinks the
        # difference by about the method's factor (or it is at the floor).
        resolved = e2 <= base or (2 ** order / 2.5 <= e1 / e2 <= 2 ** order * 2.5 and e2 < 0.02 * scale)
        result[col] = (dev / tol, dev, max(scale, net.cell_of[col]), e2, resolved, dev_x)
    return result


HOSTILE = [
    # (netlist lines, a word the refusal must contain)
    (["damper D1 a b 1", "force P1 a b 1"], "float"),
    (["spring K1 a b 1", "mass M1 c 1", "force P1 a 0 1", "damper D2 c 0 1"], "float"),
    (["mass M1 a 1", "damper D1 b c 2", "force P1 b a 1", "spring K1 c b 3"], "float"),
    (["velocity V1 a 0 1", "velocity V2 a 0 2"], "singular"),
    (["velocity V1 a 0 1", "component G1 $LIBRARY GND=a Nul=0"], "singular"),
    (["velocity V1 a b 1", "velocity V2 b c 1", "velocity V3 c a 1", "mass M a 1"], "singular"),
    (["component G1 $LIBRARY GND=a Nul=b", "component G2 $LIBRARY GND=b Nul=a", "mass M a 1"], "singular"),
    (["force P1 a 0 1"], "float"),
]


def hostile(args, rng, keep, i):
    lines, word = rng.choice(HOSTILE)
    lines = [" ".join(("H" + f) if j == 1 else f for j, f in enumerate(l.split())) for l in lines]
    # Beside a network that is sound, so that the fault is only a part.
    net = build(rng, 1.0, 1.0 / 200, "euler")
    body = [l for l in net.host if not l.startswith("transient")] + lines
    body.append("transient 5m 1 " + rng.choice(["euler", "bdf2"]))
    path = os.path.join(keep, "hostile%d.net" % i)
    with open(path, "w") as f:
        f.write("\n".join(body) + "\n")
    p = subprocess.run([args.host, "simulate", args.library, path, "--quiet"],
                       capture_output=True, text=True, timeout=300)
    if p.returncode == 0 or word not in p.stderr:
        return "refusal expected (%s), exit %d: %s" % (word, p.returncode, p.stderr.strip()[:300])
    os.remove(path)
    return None


def extreme(args, rng, keep, i):
    """Values anywhere in the doubles: an error or finite values, never more."""
    nodes = ["a", "b", "c"]
    lines = []
    for k, nd in enumerate(nodes):
        lines.append("damper Dt%d %s 0 %s" % (k, nd, fmt(10 ** rng.uniform(-300, 300))))
    for k in range(6):
        a, b = rng.sample(nodes + ["0"], 2)
        v = fmt(10 ** rng.uniform(-300, 300))
        kind = rng.choice(["mass", "spring", "damper", "force", "velocity"])
        if kind == "mass":
            lines.append("mass E%d %s %s" % (k, a if a != "0" else b, v))
        else:
            lines.append("%s E%d %s %s %s" % (kind, k, a, b, v))
    lines.append("transient %s 1 %s" % (fmt(10 ** rng.uniform(-6, -1)), rng.choice(["euler", "bdf2"])))
    path = os.path.join(keep, "extreme%d.net" % i)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    csv = path + ".csv"
    p = subprocess.run([args.host, "simulate", args.library, path, "--quiet", "--csv", csv,
                        "--every", "100"], capture_output=True, text=True, timeout=300)
    bad = None
    if p.returncode == 0:
        with open(csv) as f:
            for l in f:
                if l[0] != "#" and not l.startswith("time"):
                    if not all(math.isfinite(float(x)) for x in l.split(",")):
                        bad = "exit 0 with a value that is not finite"
    elif p.returncode != 1:
        bad = "exit %d: %s" % (p.returncode, p.stderr.strip()[:300])
    if bad is None:
        os.remove(path)
        if os.path.exists(csv):
            os.remove(csv)
    return bad


def one_case(args, i):
    """Runs case i: its messages and, per column, its deviation."""
    msgs, devs, unresolved = [], {}, False
    rng = random.Random(args.seed * 1000003 + i)
    stop = 10 ** rng.uniform(-4, 3)
    h = stop / rng.choice([200, 400])
    method = rng.choice(["euler", "bdf2"])
    net = build(rng, stop, h, method)
    base = os.path.join(args.keep, "case%d" % i)
    with open(base + ".net", "w") as f:
        f.write("\n".join(net.host) + "\n")
    order = 1 if method == "euler" else 2
    runs = []
    for k in range(3):
        run, err = run_host(args, base + ".net", h / 2 ** k, method, "%s.%d.csv" % (base, k))
        if run is None:
            return ["case %d (%s): host fails: %s" % (i, base + ".net", err)], {}, False
        runs.append(run)
    ref, floor = run_spice(net, base + ".cir", h / 4, stop, [r[0] for r in runs[0][1]])
    if ref is None:
        return ["case %d: no reference: %s" % (i, floor)] if args.verbose else [], {}, None
    res = compare(net, ref, floor, runs, h, order)
    unresolved = not all(r[4] for r in res.values())
    # The columns of a network are coupled: one that the step does not
    # resolve leaves the comparison of the others without a measure.
    bad = [(c, r) for c, r in res.items() if r[0] > 1 and not unresolved]
    for c, r in res.items():
        if not unresolved:
            q = c.split("(")[0] if "(" in c else c[0] + ".F"
            rel = (r[1] / r[2], r[5] / r[2]) if r[2] > 0 else (0.0, 0.0)
            for n, kind in enumerate(("", "extrapolated")):
                if (method, q, kind) not in devs or rel[n] > devs[(method, q, kind)][0]:
                    devs[(method, q, kind)] = (rel[n], i, c)
    if bad or args.only is not None:
        msgs.append("case %d (%s, %s): %s" % (i, base + ".net", method, "; ".join(
            "%s off by %.3g (scale %.3g, last difference %.3g)" % (c, r[1], r[2], r[3])
            for c, r in bad[:4])))
    else:
        for ext in (".net", ".cir", ".cir.raw", ".0.csv", ".1.csv", ".2.csv"):
            if os.path.exists(base + ext):
                os.remove(base + ext)
    rng2 = random.Random(args.seed * 7919 + i)
    for check in (hostile, extreme):
        msg = check(args, rng2, args.keep, i)
        if msg:
            msgs.append("case %d, %s: %s" % (i, check.__name__, msg))
    return msgs, devs, unresolved


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("host")
    ap.add_argument("library")
    ap.add_argument("--cases", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--keep", default="/tmp/peer-cases")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--only", type=int, help="run this case alone and keep its files")
    args = ap.parse_args()
    os.makedirs(args.keep, exist_ok=True)
    failures = skipped = unresolved = 0
    worst = {}
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        for msgs, devs, unres in pool.map(functools.partial(one_case, args), [args.only] if args.only is not None else range(args.cases)):
            for m in msgs:
                print(m, flush=True)
                failures += "no reference" not in m
            skipped += unres is None
            unresolved += bool(unres)
            for key, v in devs.items():
                if key not in worst or v[0] > worst[key][0]:
                    worst[key] = v
    print("%d cases (%d without a reference, %d with columns not resolved by the step), %d failures"
          % (args.cases, skipped, unresolved, failures))
    print("largest deviation, relative to the column's largest value (or, if larger, its cell's")
    print("typical value), of the finest run and of the finest run extrapolated by its error estimate:")
    for (method, q, kind), (rel, i, c) in sorted(worst.items()):
        print("  %-6s %-4s %-12s %9.3g (case %d, %s)" % (method, q, kind, rel, i, c))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
