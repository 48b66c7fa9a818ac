#!/usr/bin/env python3
"""Names the frames of the window thread's long blocks, as the stall probe
writes them (FILE.blocks beside `--stall-probe FILE`), and prints each block
over MINMS with the functions its samples were in, most samples first.

Usage: scripts/stallstacks.py FILE.blocks [MINMS (80)] [FRAMES (30)]
"""
import collections
import re
import subprocess
import sys

path = sys.argv[1]
minms = int(sys.argv[2]) if len(sys.argv) > 2 else 80
top = int(sys.argv[3]) if len(sys.argv) > 3 else 30

blocks = []  # (start, end, blocked, [[(module, offset, symbol)]])
head = re.compile(r'^block (\d+) (\d+): (-?\d+) ms(?: \(cpu (-?\d+) ms\))?')
for line in open(path, errors='replace'):
    line = line.rstrip('\n')
    m = head.match(line)
    if m:
        blocks.append((int(m[1]), int(m[2]), int(m[3]), [], int(m[4] or -1)))
    elif line.startswith(' sample '):
        blocks[-1][3].append([])
    elif line.startswith('  ') and blocks and blocks[-1][3]:
        where, _, symbol = line.strip().partition(' ')
        module, _, offset = where.rpartition('+0x')
        blocks[-1][3][-1].append((module, int(offset, 16), symbol))

# A return address points after its call: look up the byte before it, except
# for the interrupted instruction itself (a sample's first frame).
wanted = collections.defaultdict(set)
for b in blocks:
    if b[2] < minms:
        continue
    for s in b[3]:
        for i, (module, offset, _) in enumerate(s):
            if module != '?':
                wanted[module].add(offset if i == 0 else offset - 1)

names = {}
for module, offsets in wanted.items():
    offsets = sorted(offsets)
    try:
        out = subprocess.run(['addr2line', '-f', '-C', '-e', module] + [hex(o) for o in offsets],
                             capture_output=True, text=True, timeout=600).stdout.split('\n')
    except (OSError, subprocess.TimeoutExpired):
        continue
    for k, o in enumerate(offsets):
        if 2 * k < len(out) and out[2 * k] not in ('', '??'):
            names[(module, o)] = out[2 * k]


def name(module, offset, symbol, first):
    short = module.rsplit('/', 1)[-1]
    n = names.get((module, offset if first else offset - 1)) or symbol or hex(offset)
    return '%s [%s]' % (n, short)


for start, end, blocked, samples, cpu in sorted(blocks, key=lambda b: -b[2]):
    if blocked < minms:
        continue
    print('=== %d ms (window thread cpu %d ms), from %d to %d (steady clock, ms), %d samples'
          % (blocked, cpu, start, end, len(samples)))
    counts = collections.Counter()
    leaf = collections.Counter()
    for s in samples:
        seen = set()
        for i, f in enumerate(s):
            n = name(f[0], f[1], f[2], i == 0)
            if i == 0:
                leaf[n] += 1
            if n not in seen:
                seen.add(n)
                counts[n] += 1
    for n, c in counts.most_common(top):
        print('  %3d %s' % (c, n))
    print('  innermost:', ', '.join('%s %d' % (n, c) for n, c in leaf.most_common(5)))
