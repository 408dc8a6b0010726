#!/usr/bin/env python3
"""Writes a synthetic source tree for the walk benchmark.

usage: generate_tree.py ROOT [FILES]

FILES empty files (default 50000) spread over nested directories four
levels deep, with a mix of sources and other files, a .gitignore, an
ignored directory and a node_modules tree, much like a real repository.
"""
import os
import random
import sys

EXTENSIONS = ["ts", "ts", "js", "tsx", "py", "json", "md", "png", "css", "d.ts"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    rng = random.Random(42)
    os.makedirs(os.path.join(root, ".git"), exist_ok=True)
    with open(os.path.join(root, ".gitignore"), "w") as f:
        f.write("# build output\n/dist/\n*.log\ncoverage/\n!keep.log\n")
    made = 0
    while made < total:
        parts = ["packages" if rng.random() < 0.8 else "node_modules"]
        for depth in range(rng.randint(1, 4)):
            parts.append("dir%02d" % rng.randint(0, 12))
        if rng.random() < 0.02:
            parts.insert(1, "dist")
        directory = os.path.join(root, *parts)
        os.makedirs(directory, exist_ok=True)
        for _ in range(rng.randint(5, 40)):
            if made >= total:
                break
            name = "file%05d.%s" % (made, rng.choice(EXTENSIONS))
            open(os.path.join(directory, name), "w").close()
            made += 1


if __name__ == "__main__":
    main()
