# Compares the Ardour export with quorvel-render at the Mix values of the automation lane.
import os, struct, array, math, sys
def read(path):
    d = open(path, 'rb').read()
    pos = 12; fmt = None; data = None
    while pos + 8 <= len(d):
        cid = d[pos:pos+4]; size = struct.unpack('<I', d[pos+4:pos+8])[0]; body = d[pos+8:pos+8+size]
        if cid == b'fmt ': fmt = struct.unpack('<HHIIHH', body[:16])
        if cid == b'data': data = body
        pos += 8 + size + (size & 1)
    tag, ch, rate, _, _, bits = fmt
    assert bits == 32, (path, fmt)
    a = array.array('f'); a.frombytes(data[:len(data)//4*4])
    return [a[c::ch] for c in range(ch)], rate
ard, r = read(os.environ['QV_WORK'] + '/out/ardour-out.wav')
ren = {m: read(os.environ['QV_WORK'] + '/r%d.wav' % m)[0] for m in (0, 30, 70, 100)}
n = min(len(ard[0]), len(ren[0][0]))
print("lengths", len(ard[0]), len(ren[0][0]), "rate", r)
# alignment: best lag of ardour against render at mix 100 in the first 0.5 s
def err(x, y, a, b, lag=0):
    return max(abs(x[i+lag] - y[i]) for i in range(a, b))
def peak(y, a, b): return max(abs(y[i]) for i in range(a, b))
for lag in (-2048, -1024, -512, 0, 512, 1024, 2048):
    if lag >= 0: print("lag", lag, err(ard[0], ren[100][0], 1000, 20000, lag))
def db(e, p): return 20*math.log10(e/p) if e > 0 else float('-inf')
ramp = 960  # the plug-in's own 20 ms smoothing
segs = [(0, 23999, 100), (24000+ramp, 47999, 30), (48000+ramp, 72000, 70), (168000+ramp, n, 100)]
for a, b, m in segs:
    for c in range(2):
        e = err(ard[c], ren[m][c], a, b); p = peak(ren[m][c], a, b)
        print("steady mix %3d samples %6d-%6d ch%d: max |diff| %.3g, peak %.3g (%.1f dB below peak)" % (m, a, b, c, e, p, -db(e, p)))
# the ramp 70 -> 0 from 72000 to 144000 and the hold at 0 up to 168000: the expected output is
# dry (1 - m) + wet m with m from the automation line at each sample
def line(i):
    if i < 72000: return 0.7
    if i < 144000: return 0.7 * (1 - (i - 72000) / 72000)
    return 0.0
for c in range(2):
    worst = 0; at = 0
    for i in range(72000, 168000):
        m = line(i)
        exp = ren[0][c][i] * (1 - m) + ren[100][c][i] * m
        d = abs(ard[c][i] - exp)
        if d > worst: worst, at = d, i
    p = peak(ren[100][c], 72000, 168000)
    print("ramp 70->0 then 0 (72000-168000) ch%d: max |diff| vs per-sample line %.3g at %d (%.1f dB below wet peak %.3g)" % (c, worst, at, -db(worst, p), p))
    e = err(ard[c], ren[0][c], 144000 + ramp + 1024, 167999); print("  hold at 0 after the ramp ch%d: max |diff| vs mix-0 render %.3g" % (c, e))
# The same ramp modelled as a host with cycles of B samples and the plug-in's own smoothing: the
# target is the line's value at each cycle's start, reached linearly over 960 samples.
def modelled(B, c, where=0):
    worst = 0; cur = 0.7; target = 0.7; step = 0.0; left = 0
    for i in range(64000, 168000):
        if i % B == 0:
            t = line(i + where * B)
            if t != target:
                target = t; left = ramp; step = (target - cur) / ramp
        if left > 0:
            cur += step; left -= 1
            if left == 0: cur = target
        if i >= 72000:
            exp = ren[0][c][i] * (1 - cur) + ren[100][c][i] * cur
            worst = max(worst, abs(ard[c][i] - exp))
    return worst
for B in (256, 512, 1024):
    for where in (0, 1):
        print("cycle", B, "value at", "start" if where == 0 else "end", "ch0 max |diff|", "%.3g" % modelled(B, 0, where))
