#!/usr/bin/env python3
"""Circles between the folders of src/ (and between the parts of a folder),
as the files see them: what the layer probes cannot.

The layer probes of the test build link each folder's library alone, so a
call from a lower folder into a higher one fails the link. A function
declared in a lower folder and defined in a higher one that only the higher
folders call passes them, yet it ties the lower folder's header to the
higher folder's file: every file that includes that header leans on the
higher folder. This script builds the file graph of src/ from a built tree:

  - a file leads to each header it includes;
  - a header leads to each source file that defines a symbol it declares
    and some other file calls through it (the symbols come from the
    objects: nm), wherever that source file lies;

and prints each strongly connected component (a circle of files) that spans
more than one folder, with its edges from a lower layer to a higher one
(the order of the "Layers:" line of src/README.md; the *_state files count
as the shared state, just above core). Circles inside one folder are not
faults and are left out (--all prints them too). With --parts, the parts of
src/run (journal, results, restart, ...) count as folders of their own.

Usage, from the clone's top folder, after scripts/build.sh:
  scripts/file-circles.py [BUILD_DIR] [--parts] [--all] [--src=SRC_DIR]
(BUILD_DIR: build/ by default; SRC_DIR: the sources it was built from, the
clone's src/ by default).
The exit status is 1 when a circle spans folders (or parts), else 0.
"""
import collections
import os
import re
import subprocess
import sys

args = [a for a in sys.argv[1:] if not a.startswith('--')]
flags = {a for a in sys.argv[1:] if a.startswith('--')}
top = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
src = next((a.split('=', 1)[1] for a in sys.argv[1:] if a.startswith('--src=')), os.path.join(top, 'src'))
build = os.path.abspath(args[0] if args else os.path.join(top, 'build'))
layers = re.search(r'^Layers:\s*(.*)$', open(os.path.join(src, 'README.md')).read(), re.M).group(1).split()
rank = {f: float(i) for i, f in enumerate(layers)}
rank['state'] = rank['core'] + 0.5

files = sorted(os.path.relpath(os.path.join(d, n), src)
               for d, _, names in os.walk(src) for n in names if n.endswith(('.h', '.cpp')))
fileset = set(files)
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
direct = {}
for f in files:
    with open(os.path.join(src, f), errors='replace') as text:
        direct[f] = [h for h in include.findall(text.read()) if h in fileset]
edges = collections.defaultdict(dict)  # file -> {file: why}
for f in files:
    for h in direct[f]:
        edges[f].setdefault(h, 'includes it')

# The objects of src/'s libraries: <build>/src/<folder>/CMakeFiles/<target>.dir/<path>.o
objects = {}
for d, _, names in os.walk(os.path.join(build, 'src')):
    if '.dir' not in d or 'autogen' in d:
        continue
    target_dir = d[:d.index('.dir') + 4]
    folder = os.path.relpath(d[:d.index('/CMakeFiles')], os.path.join(build, 'src'))
    for n in names:
        if not n.endswith('.cpp.o'):
            continue
        inside = os.path.relpath(os.path.join(d, n), target_dir)[:-2]
        for name in (os.path.normpath(os.path.join(folder, inside)), inside):
            if name in fileset:
                objects[name] = os.path.join(d, n)
                break
if not objects:
    sys.exit(f'no objects of src/ under {build}: build the tree first (scripts/build.sh)')


def nm(*options):
    out = {}
    for f, o in objects.items():
        out[f] = subprocess.run(['nm', '-C', *options, o], capture_output=True, text=True).stdout.splitlines()
    return out


defined = {}
for f, lines in nm('--defined-only', '--extern-only').items():
    for line in lines:
        parts = line.split(' ', 2)
        if len(parts) == 3 and parts[1] in 'TDBRG':
            defined.setdefault(parts[2], f)
undefined = {f: {l.strip()[2:] for l in lines if l.strip().startswith('U ')} for f, lines in nm('-u').items()}

closures = {}


def closure(f):
    if f not in closures:
        seen, todo = set(), list(direct[f])
        while todo:
            h = todo.pop()
            if h not in seen:
                seen.add(h)
                todo.extend(direct[h])
        closures[f] = seen
    return closures[f]


texts = {}


def declares(header, symbol):
    if header not in texts:
        with open(os.path.join(src, header), errors='replace') as text:
            texts[header] = text.read()
    t = texts[header]
    scoped = [s.strip() for s in re.sub(r'<[^<>]*>', '', symbol.split('(')[0]).split('::')]
    name, scope = scoped[-1], scoped[:-1]
    if not re.fullmatch(r'[A-Za-z_]\w*', name) or name.startswith('operator'):
        return False
    if scope:
        return (re.search(r'\b(class|struct|namespace)\s+' + re.escape(scope[-1]) + r'\b', t) is not None and
                re.search(r'\b' + re.escape(name) + r'\b', t) is not None)
    if '(' in symbol:
        return re.search(r'\b' + re.escape(name) + r'\s*\(', t) is not None
    return re.search(r'\bextern\b[^;]*\b' + re.escape(name) + r'\b', t) is not None


# A header leads to the file that defines what a caller reaches through it:
# a header both include that declares the symbol (the definer's own header
# where that one does).
for f, symbols in undefined.items():
    for symbol in symbols:
        g = defined.get(symbol)
        if not g or g == f or 'lambda' in symbol or 'anonymous namespace' in symbol:
            continue
        both = [h for h in closure(f) & (closure(g) | {g}) if declares(h, symbol)]
        own = [h for h in both if h[:-2] == g[:-4]]
        for h in own or both:
            if h != g:
                edges[h].setdefault(g, f'declares {symbol}, defined there')


# The parts of a folder as the build declares them (dlv_part), lowest first.
part_of, part_rank = {}, {}
for map_file in sorted(os.listdir(os.path.join(build, 'parts'))) if os.path.isdir(os.path.join(build, 'parts')) else []:
    if not map_file.endswith('.cmake'):
        continue
    with open(os.path.join(build, 'parts', map_file)) as text:
        for m in re.finditer(r'^set\("FILES_([a-z_]+)" "([^"]*)"\)$', text.read(), re.M):
            folder = map_file[:-len('.cmake')]
            part_rank[f'{folder}/{m.group(1)}'] = len(part_rank) / 1000.0
            for path in m.group(2).split(';'):
                part_of[path.rsplit('/src/', 1)[-1]] = f'{folder}/{m.group(1)}'


def place(f):
    if re.search(r'_state\.(h|cpp)$', f):
        return 'state'
    if '--parts' in flags and f in part_of:
        return part_of[f]
    if '--parts' in flags and f.count('/') == 2:
        return '/'.join(f.split('/')[:2])  # a tree built before its parts were declared: its sub-folders
    return f.split('/')[0]


def order(p):
    return rank.get(p.split('/')[0], -1.0) + part_rank.get(p, 0.0)


# Tarjan's strongly connected components, without recursion.
index, low, on, stack, circles, counter = {}, {}, set(), [], [], 0
for root in files:
    if root in index:
        continue
    index[root] = low[root] = counter
    counter += 1
    stack.append(root)
    on.add(root)
    work = [(root, iter(sorted(edges[root])))]
    while work:
        v, it = work[-1]
        for w in it:
            if w not in index:
                index[w] = low[w] = counter
                counter += 1
                stack.append(w)
                on.add(w)
                work.append((w, iter(sorted(edges[w]))))
                break
            if w in on:
                low[v] = min(low[v], index[w])
        else:
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                circle = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    circle.append(w)
                    if w == v:
                        break
                if len(circle) > 1:
                    circles.append(sorted(circle))

crossing = 0
for circle in sorted(circles, key=len, reverse=True):
    places = sorted({place(f) for f in circle}, key=order)
    if len(places) == 1 and '--all' not in flags:
        continue
    crossing += len(places) > 1
    print(f'a circle of {len(circle)} files across {" ".join(places)}:')
    for f in circle:
        print(f'  {f}')
    members = set(circle)
    up = [(a, b, why) for a in circle for b, why in sorted(edges[a].items())
          if b in members and order(place(a)) < order(place(b))]
    if up:
        print('  its edges from a lower folder (or part) to a higher one:')
        for a, b, why in up:
            print(f'    {a} -> {b}: {why}')
if not crossing:
    print('no circle spans folders' + (' or parts' if '--parts' in flags else ''))
sys.exit(1 if crossing else 0)
