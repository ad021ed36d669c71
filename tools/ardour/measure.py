"""Clicks in an export (see export.sh): second differences around given times against a reference
export, and content above 6 kHz around given times against the usual level. Reads what sox reads."""
import array, math, subprocess, sys

RATE = 48000

def load(path, highpass=None):
    cmd = ["sox", path, "-t", "f32", "-c", "1", "-"]
    if highpass:
        cmd += ["sinc", str(highpass)]
    a = array.array("f", subprocess.run(cmd, check=True, capture_output=True).stdout)
    return a

def peak_d2(x, t0, t1):
    i0, i1 = int(t0 * RATE), int(t1 * RATE)
    return max(abs(x[i + 1] - 2 * x[i] + x[i - 1]) for i in range(max(1, i0), min(len(x) - 1, i1)))

def peak(x, t0, t1):
    i0, i1 = int(t0 * RATE), int(t1 * RATE)
    return max(abs(v) for v in x[i0:i1])

def clicks(test, ref, times, before=0.005, after=0.03):
    t, r = load(test), load(ref)
    for c in times:
        a, b = peak_d2(t, c - before, c + after), peak_d2(r, c - before, c + after)
        print(f"  {c:6.3f} s: d2 {a:.5f} vs {b:.5f} without the switch = {a / b:5.2f}x")

def highs(test, times, elsewhere, span=0.02, reach=0.25):
    """Peaks of the content above 6 kHz over span-long windows: the largest from just before
    each change to reach after it, against the median window elsewhere."""
    h = load(test, 6000)
    usual = sorted(peak(h, s, s + span) for s in elsewhere)[len(elsewhere) // 2]
    db = lambda v: 20 * math.log10(max(v, 1e-12))
    print(f"  above 6 kHz, usual peak over {span * 1000:.0f} ms: {usual:.2e} ({db(usual):.0f} dBFS)")
    for c in times:
        p = max(peak(h, c - span + k * span, c + k * span) for k in range(int(reach / span) + 1))
        print(f"  {c:6.3f} s: {p:.2e} ({db(p):.0f} dBFS) = {p / usual:7.1f}x")

if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "clicks":
        clicks(sys.argv[2], sys.argv[3], [float(v) for v in sys.argv[4:]])
    else:
        highs(sys.argv[2], [float(v) for v in sys.argv[3:]], [1.5 + 0.02 * k for k in range(120)])
