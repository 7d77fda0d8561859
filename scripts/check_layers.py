#!/usr/bin/env python3
"""Checks that includes between the folders of src/ run one way, downwards.

Each layer may include itself and the layers below it. Within codecs/, a
codec folder may include another codec's folder only along the allowed edges
below, and no two folders may include each other. Prints each offending
include and exits 1; prints nothing and exits 0 when all is well.
"""
import os
import re
import sys

LAYERS = ["platform", "audio", "metadata", "naming", "conversion", "codecs", "application", "cli", "gui"]
# Front ends sit side by side: neither includes the other.
SIBLINGS = {("cli", "gui"), ("gui", "cli")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "codecs" and len(parts) > 2:
        return "codecs/" + parts[1]
    return parts[0]


def layer_of(folder):
    return folder.split("/")[0]


def main(root):
    src = os.path.join(root, "src")
    problems = []
    edges = {}
    for directory, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src)
            own = folder_of(relative)
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if "/" not in target:
                        continue  # a file of the same folder
                    other = folder_of(target)
                    if other == own:
                        continue
                    a, b = layer_of(own), layer_of(other)
                    if a not in LAYERS or b not in LAYERS:
                        problems.append(f"{relative}:{number}: includes {target} outside the layers")
                        continue
                    if (a, b) in SIBLINGS or LAYERS.index(b) > LAYERS.index(a):
                        problems.append(f"{relative}:{number}: {a} includes {target} from {b}, a layer above it")
                    edges.setdefault(own, set()).add(other)
    # No circles between folders (codec folders included).
    for start in edges:
        stack, seen = [(start, [start])], set()
        while stack:
            node, trail = stack.pop()
            for nxt in edges.get(node, ()):
                if nxt == start:
                    problems.append("include circle: " + " -> ".join(trail + [start]))
                elif nxt not in seen:
                    seen.add(nxt)
                    stack.append((nxt, trail + [nxt]))
    for problem in sorted(set(problems)):
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
