#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Designs the decimating low-pass filters of the DSD decoder and writes
src/codecs/dsd/DSDFilterCoefficients.h.

Each filter is a symmetric FIR of even length 2N at the DSD bit rate. Only the
half from the centre tap outwards is stored (h[0] is next to the centre), and
that half sums to 0.5, so the full filter has unity gain at DC.

Method: weighted least squares. With the response
    H(w) = 2 * sum_j h[j] * cos((j + 1/2) * w)
the error  integral_pass (H - 1)^2 + weight * integral_stop H^2  is a quadratic
form in h whose matrix has closed-form entries. It is minimised subject to two
linear constraints: the three centre taps keep the values given below (they
fix the cut-off), and the half sums to 0.5. The constrained problem is solved
exactly through its KKT system by Gaussian elimination; pure Python, no
packages needed.

Usage: scripts/design_dsd_filters.py [OUTPUT.h]   (default: the header in src/)
The header is formatted with clang-format when it is installed.
The report on standard error gives pass-band ripple and stop-band attenuation.
"""

import math
import os
import shutil
import subprocess
import sys

# Frequencies are given at the DSD64 bit rate; every band edge scales with the
# rate of the file being decoded.
DSD64_RATE = 2822400.0

FILTERS = [
    # decimation, half length, pass-band edge, stop-band edge (Hz), centre taps
    dict(decimation=8, half=48, passband=20000.0, stopband=282500.0,
         centre=[0.09950731974056658, 0.09562845727714668, 0.08819647126516944]),
    dict(decimation=16, half=112, passband=20000.0, stopband=148000.0,
         centre=[0.05760462813961341, 0.05691757911729226, 0.0555598293469891]),
    dict(decimation=32, half=288, passband=20000.0, stopband=64000.0,
         centre=[0.0283218730676493, 0.02824254652547156, 0.02808432323267462]),
]
STOPBAND_WEIGHT = 1.0


def integral_cos_cos(a, b, w1, w2):
    """Integral of cos(a w) cos(b w) over [w1, w2], for a, b > 0."""
    def antiderivative(w):
        value = 0.5 * math.sin((a + b) * w) / (a + b)
        value += 0.5 * w if a == b else 0.5 * math.sin((a - b) * w) / (a - b)
        return value
    return antiderivative(w2) - antiderivative(w1)


def integral_cos(a, w1, w2):
    return (math.sin(a * w2) - math.sin(a * w1)) / a


def solve(matrix, rhs):
    """Gaussian elimination with partial pivoting."""
    n = len(rhs)
    rows = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(rows[r][col]))
        rows[col], rows[pivot] = rows[pivot], rows[col]
        top = rows[col]
        for r in range(col + 1, n):
            factor = rows[r][col] / top[col]
            if factor:
                row = rows[r]
                for k in range(col, n + 1):
                    row[k] -= factor * top[k]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (rows[r][n] - sum(rows[r][k] * x[k] for k in range(r + 1, n))) / rows[r][r]
    return x


def design(half, passband, stopband, centre):
    wp = 2 * math.pi * passband / DSD64_RATE
    ws = 2 * math.pi * stopband / DSD64_RATE
    a = [j + 0.5 for j in range(half)]
    q = [[4 * (integral_cos_cos(a[j], a[k], 0, wp) + STOPBAND_WEIGHT * integral_cos_cos(a[j], a[k], ws, math.pi))
          for k in range(half)] for j in range(half)]
    p = [2 * integral_cos(a[j], 0, wp) for j in range(half)]
    fixed = len(centre)
    free = range(fixed, half)
    # Minimise h'Qh - 2p'h over the free taps with one multiplier for the sum.
    kkt = [[q[i][j] for j in free] + [1.0] for i in free] + [[1.0] * len(free) + [0.0]]
    rhs = [p[i] - sum(q[i][k] * centre[k] for k in range(fixed)) for i in free] + [0.5 - sum(centre)]
    return list(centre) + solve(kkt, rhs)[:-1]


def response(h, frequency):
    w = 2 * math.pi * frequency / DSD64_RATE
    return 2 * sum(tap * math.cos((j + 0.5) * w) for j, tap in enumerate(h))


def db(value):
    return 20 * math.log10(max(abs(value), 1e-30))


def report(f, h):
    steps = 20000
    passband = [response(h, f["passband"] * i / steps) for i in range(steps + 1)]
    nyquist = DSD64_RATE / 2
    stop = [response(h, f["stopband"] + (nyquist - f["stopband"]) * i / steps) for i in range(steps + 1)]
    transition = [response(h, f["passband"] + (f["stopband"] - f["passband"]) * i / steps) for i in range(steps + 1)]
    output_rate = DSD64_RATE / f["decimation"]
    print(f"D={f['decimation']}: {2 * len(h)} taps, half sum {sum(h):.17f}, {sum(1 for v in h if v < 0)} negative; "
          f"pass 0-{f['passband'] / 1000:g} kHz ripple {max(abs(db(v)) for v in passband):.2e} dB; "
          f"stop from {f['stopband'] / 1000:g} kHz {db(max(abs(v) for v in stop)):.1f} dB; "
          f"transition peak {db(max(transition)):+.2e} dB; "
          f"-3 dB near {crossing(h, f, 0.5 ** 0.5) / 1000:.1f} kHz; "
          f"output {output_rate / 1000:g} kHz at DSD64", file=sys.stderr)


def crossing(h, f, level):
    low, high = f["passband"], f["stopband"]
    for _ in range(60):
        mid = (low + high) / 2
        if response(h, mid) > level:
            low = mid
        else:
            high = mid
    return low


def header(sets):
    lines = [
        "// SPDX-License-Identifier: GPL-3.0-or-later",
        "#pragma once",
        "",
        "// Generated by scripts/design_dsd_filters.py; do not edit. The design is",
        "// described in docs/dsd.md.",
        "",
        "#include <array>",
        "",
        "// Half of each symmetric decimating low-pass filter, from the centre tap",
        "// outwards; each half sums to 0.5.",
        "namespace DSDFilterCoefficients {",
        "",
    ]
    for f, h in sets:
        lines.append(f"// Decimation {f['decimation']}: {2 * len(h)} taps, pass band 0-{f['passband'] / 1000:g} kHz, "
                     f"stop band from {f['stopband'] / 1000:g} kHz at DSD64.")
        lines.append(f"inline constexpr std::array<double, {len(h)}> kDecimation{f['decimation']} = {{")
        for i in range(0, len(h), 3):
            lines.append("    " + " ".join(f"{repr(v)}," for v in h[i:i + 3]))
        lines.append("};")
        lines.append("")
    lines.append("} // namespace DSDFilterCoefficients")
    return "\n".join(lines) + "\n"


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "src/codecs/dsd/DSDFilterCoefficients.h")
    sets = []
    for f in FILTERS:
        h = design(f["half"], f["passband"], f["stopband"], f["centre"])
        report(f, h)
        sets.append((f, h))
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "w") as out:
        out.write(header(sets))
    # In the repository's own layout (.clang-format at the top).
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", f"--style=file:{os.path.join(top, '.clang-format')}", output],
                       check=True)


if __name__ == "__main__":
    main()
