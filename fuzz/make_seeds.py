#!/usr/bin/env python3
"""Writes the seed corpus of the two harnesses (fuzz/corpus/<harness>/).

Entry seeds follow the input layout of fuzz_entry.cpp: model, drainage and
point selector bytes; Props 1-10, SigStart, PwStart, dStrain as tagged reals
(tag 0 and the 8 bytes of the double); the D66 selector; BulkWater; task
bytes (index into the harness's task table: 0 TaskInitState, 1 TaskStress,
5 TaskElasticStiffness, 9 advance to the next step).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
INIT, STRESS, STIFF, COUNT, ATTR, ELASTIC, ADVANCE = 0, 1, 2, 3, 4, 5, 9


def real(x):
    return b"\x00" + struct.pack("<d", x)


def entry(model, undrained, point, props, sig, pw, strain, tasks, d66=None, bulk=0.0):
    props = list(props) + [0.0] * (10 - len(props))
    out = bytes([model - 1, undrained, point])
    out += b"".join(real(x) for x in props + sig + [pw] + strain)
    out += bytes([1 if d66 else 0]) + (b"".join(real(x) for x in d66) if d66 else b"")
    return out + real(bulk) + bytes(tasks)


HOST = [INIT, ELASTIC, STRESS, ADVANCE, STRESS, STIFF, ATTR, COUNT]
DP = [1000, 0.25, 0.5, 0.2, 10]
MC = [1000, 0.3, 10, 30, 0, 5]
Z = [0.0] * 6
SEEDS = {
    "entry": {
        "dp_cone": entry(1, 0, 2, DP, [-100, -50, -30, 20, -10, 5], 0, Z, HOST),
        "dp_apex_undrained": entry(1, 1, 0, DP, [30, 30, 30, 0, 0, 0], 5, [1e-3] * 3 + [0] * 3, HOST),
        "dp_bad_nu": entry(1, 0, 0, [1000, 0.5, 0.5, 0.2, 10], Z, 0, Z, [INIT, STRESS]),
        "mc_surface": entry(2, 0, 1, MC, [-300, -100, -50, 15, 25, -10], 0, Z, HOST),
        "mc_cut_off_undrained": entry(2, 1, 2, MC, [50, 60, 70, 0, 0, 0], -3, [1e-4] * 6, HOST),
        "mc_warning": entry(2, 0, 2, [1024, 0.25, 0, 0, 0, -10000000.0009765625], [-2e7, -1e7, 0, 0, 0, 0], 0, Z, HOST),
        "mc_nan_strain": entry(2, 0, 3, MC, [-100, -90, -80, 0, 0, 0], 0, [float("nan")] + [0.0] * 5, HOST),
        "mc_huge": entry(2, 0, 2, MC, [1e300, -1e300, 1e-300, 1e300, 0, 0], 0, Z, HOST),
    },
    "catalogue": {
        # Raw FuzzedDataProvider input (integers are taken from the end):
        # a few short patterns for the mutations to start from.
        "zeros": bytes(5),
        "small": bytes([2, 2, 2, 2, 1, 0, 6, 1, 4, 1]),
        "high": bytes([255, 1, 3, 1, 3, 0, 0, 0, 0]),
        "ascending": bytes(range(16)),
    },
}

for harness, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
