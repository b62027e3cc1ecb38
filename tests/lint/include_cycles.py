#!/usr/bin/env python3
"""Fails when a header of soillab includes, through any chain of
#include "..." lines, a header that includes it back: a cycle makes the
headers' order matter and hides what each one needs. Fails too when a source
of one room includes a room above it: the rooms stand in ROOMS' order, each on
those before it.

    python3 tests/lint/include_cycles.py [SOURCE_ROOT]  (default tools/soillab/src)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


# Each room may include itself and the rooms before it, never one after it.
ROOMS = ["base", "core", "io", "fit", "check", "jobs", "cli"]
# soilfem's own rooms, above soillab's core.
ROOMS_OF = {"soilfem": ["mesh", "fem", "io", "run", "cli"]}


def upward_includes(root):
    """(source, included) pairs where a room's source includes a later room."""
    rooms = ROOMS_OF.get(root.resolve().parent.name, ROOMS)
    found = []
    for source in sorted(root.rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        room = source.relative_to(root).parts[0]
        if room not in rooms:
            continue
        text = source.read_text(encoding="utf-8", errors="replace")
        for included in INCLUDE.findall(text):
            target = included.split("/")[0]
            if target in rooms and (root / included).is_file() and rooms.index(target) > rooms.index(room):
                found.append((source.relative_to(root).as_posix(), included))
    return found


def includes_of(root):
    """Each header under root and the headers under root it includes."""
    graph = {}
    for header in sorted(root.rglob("*.h")):
        name = header.relative_to(root).as_posix()
        text = header.read_text(encoding="utf-8", errors="replace")
        graph[name] = [i for i in INCLUDE.findall(text) if (root / i).is_file()]
    return graph


def find_cycle(graph):
    """A cycle as the list of headers along it (first repeated last), or None."""
    state = {}  # 1: on the current chain, 2: done, no cycle through it
    chain = []

    def visit(node):
        state[node] = 1
        chain.append(node)
        for child in graph.get(node, []):
            if state.get(child) == 1:
                return chain[chain.index(child):] + [child]
            if child not in state:
                found = visit(child)
                if found:
                    return found
        chain.pop()
        state[node] = 2
        return None

    for node in graph:
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "tools/soillab/src")
    graph = includes_of(root)
    cycle = find_cycle(graph)
    if cycle:
        print(f"include cycle in {root}: " + " -> ".join(cycle))
        return 1
    upward = upward_includes(root)
    for source, included in upward:
        print(f"{source} includes {included}, a room above its own ({' < '.join(ROOMS)})")
    if upward:
        return 1
    print(f"include cycles: none in {len(graph)} headers of {root}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
