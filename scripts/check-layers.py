#!/usr/bin/env python3
"""Fails on an include that runs up the layer order of docs/architecture.md.

Each folder of src/ with its own library (a CMakeLists.txt calling velune_add_library) has a
layer in the table under "## Layers"; a file may include its own folder's headers and those of
folders on lower layers only. A library folder missing from the table fails too, so the table
follows the tree.

    check-layers.py [ROOT]     check the tree at ROOT (default: this checkout)
    check-layers.py --self-test
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ROW = re.compile(r'^\|\s*(\d+)\s*\|([^|]*)\|')


def read_layers(doc):
    layers, inside = {}, False
    with open(doc, encoding='utf-8') as f:
        for line in f:
            if line.startswith('## '):
                inside = line.strip() == '## Layers'
                continue
            m = ROW.match(line) if inside else None
            if m:
                for folder in re.findall(r'`([^`]+)`', m.group(2)):
                    layers[folder.strip('/')] = int(m.group(1))
    return layers


def library_folders(src):
    found = set()
    for root, _, files in os.walk(src):
        if 'CMakeLists.txt' in files:
            with open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8') as f:
                if 'velune_add_library(' in f.read():
                    found.add(os.path.relpath(root, src).replace(os.sep, '/'))
    return found


def owner(path, libraries):
    folder = os.path.dirname(path)
    while folder and folder not in libraries:
        folder = os.path.dirname(folder)
    return folder


def check(root):
    src = os.path.join(root, 'src')
    layers = read_layers(os.path.join(root, 'docs', 'architecture.md'))
    libraries = library_folders(src)
    faults = [f'docs/architecture.md: src/{folder} has no layer'
              for folder in sorted(libraries - layers.keys())]
    faults += [f'docs/architecture.md: src/{folder} is listed but has no library'
               for folder in sorted(layers.keys() - libraries)]
    for base, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.relpath(os.path.join(base, name), src).replace(os.sep, '/')
            mine = owner(path, libraries)
            with open(os.path.join(src, path), encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or not os.path.isfile(os.path.join(src, m.group(1))):
                        continue  # a neighbour, a generated or an outside header
                    theirs = owner(m.group(1), libraries)
                    if theirs == mine or mine not in layers or theirs not in layers:
                        continue
                    if layers[theirs] >= layers[mine]:
                        faults.append(f'src/{path}:{number}: {mine} (layer {layers[mine]}) includes '
                                      f'"{m.group(1)}" of {theirs} (layer {layers[theirs]})')
    return faults


def self_test():
    doc = """# t

## Layers

| layer | folders |
|---|---|
| 1 | `core` |
| 2 | `model`, `remote/vnc` |
| 3 | `chat` |

## Next
| 4 | `ignored` |
"""
    files = {
        'core/Clock.h': '#pragma once\n',
        'model/Entity.h': '#include "core/Clock.h"\n#include "Neighbour.h"\n#include "proto/gen.pb.h"\n',
        'remote/vnc/Plist.h': '#include "core/Clock.h"\n',
        'chat/pane/Pane.cpp': '#include "model/Entity.h"\n#include "remote/vnc/Plist.h"\n#include "chat/Texts.h"\n',
        'chat/Texts.h': '',
    }
    libraries = ['core', 'model', 'remote/vnc', 'chat']

    def tree(extra=None, listed=doc):
        top = tempfile.mkdtemp(prefix='layers-')
        os.makedirs(os.path.join(top, 'docs'))
        with open(os.path.join(top, 'docs', 'architecture.md'), 'w', encoding='utf-8') as f:
            f.write(listed)
        for path, text in {**files, **(extra or {})}.items():
            os.makedirs(os.path.join(top, 'src', os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, 'src', path), 'w', encoding='utf-8') as f:
                f.write(text)
        for lib in libraries + [os.path.dirname(p) for p in (extra or {}) if p.endswith('CMakeLists.txt')]:
            with open(os.path.join(top, 'src', lib, 'CMakeLists.txt'), 'w', encoding='utf-8') as f:
                f.write('velune_add_library(x)\n')
        return top

    def run(top):
        try:
            result = subprocess.run([sys.executable, __file__, top], capture_output=True, text=True)
            return result.returncode, result.stdout
        finally:
            shutil.rmtree(top)

    cases = [
        ('a tree that follows the layers', None, doc, 0, ''),
        ('an include of a higher layer', {'model/Entity.cpp': '#include "model/Entity.h"\n#include "chat/Texts.h"\n'},
         doc, 1, 'src/model/Entity.cpp:2: model (layer 2) includes "chat/Texts.h" of chat (layer 3)'),
        ('an include within one layer', {'remote/vnc/Frame.cpp': '\n#include "model/Entity.h"\n'},
         doc, 1, 'src/remote/vnc/Frame.cpp:2: remote/vnc (layer 2) includes "model/Entity.h"'),
        ('a library with no layer', {'search/Index.cpp': '#include "core/Clock.h"\n',
                                     'search/CMakeLists.txt': 'velune_add_library(x)\n'},
         doc, 1, 'src/search has no layer'),
        ('a listed folder that is gone', None, doc.replace('`chat` |', '`chat`, `files` |'), 1,
         'src/files is listed but has no library'),
    ]
    failed = 0
    for name, extra, listed, code, expected in cases:
        got, out = run(tree(extra, listed))
        if got != code or expected not in out or (code == 0 and out):
            failed += 1
            print(f'self-test "{name}": exit {got}, wanted {code}, output:\n{out}')
    print(f'check-layers self-test: {len(cases) - failed} of {len(cases)} cases pass')
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
