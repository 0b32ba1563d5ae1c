#!/usr/bin/env python3
"""Writes tests/e57/fixtures/<file>.txt from the independent reader web-e57 (never from our own code).

Usage: WEB_E57_DIR=<dir with e57.js> python3 tests/e57/make_fixtures.py
Each fixture holds the scan count, per scan the point count and coordinate sums, and sample points
(world coordinates, pose applied, with colour columns when web-e57 prints them); a file web-e57
refuses gets one "error" line.
"""
import json, os, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(os.path.dirname(here))
data = os.environ.get("NOXA_TESTDATA", os.path.join(os.path.dirname(repo), "shared", "testdata"))
tool = os.path.join(os.path.dirname(data), "tools", "e57-to-text.mjs")
out_dir = os.path.join(here, "fixtures")


def run(path, fmt):
    r = subprocess.run(["node", "--no-warnings", "--experimental-wasm-modules", tool, path, fmt],
                       capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr.strip()


for name in sorted(os.listdir(os.path.join(data, "e57"))):
    path = os.path.join(data, "e57", name)
    rc, js, err = run(path, "JSON")
    lines = ["# expected values from web-e57 for " + name]
    if rc != 0:
        lines.append("error " + err.split(": ", 2)[-1])
    else:
        scans = json.loads(js)
        _, xyz, _ = run(path, "XYZ")
        rows = [l.split() for l in xyz.splitlines() if l.strip()]
        lines.append("scans %d" % len(scans))
        first = 0
        for i, pts in enumerate(scans):
            n = len(pts)
            mine = rows[first:first + n]
            first += n
            s = [sum(float(r[c]) for r in mine) for c in range(3)]
            lines.append("scan %d count %d sum %.17g %.17g %.17g" % (i, n, s[0], s[1], s[2]))
            picks = range(n) if n <= 64 else sorted(set([0, n - 1] + [k * n // 40 for k in range(40)]))
            for k in picks:
                lines.append("point %d %d %s" % (i, k, " ".join(mine[k])))
    with open(os.path.join(out_dir, name + ".txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print(name, lines[1])
