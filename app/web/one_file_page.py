#!/usr/bin/env python3
"""Writes the one-file page: index.html with zarve.js and zarve.wasm inlined.

  one_file_page.py INDEX_HTML ZARVE_JS ZARVE_WASM OUTPUT

The program's script and its WebAssembly (as base64) go into two inert
script elements where the page marks their place; the page's own script
finds them there and runs the program from them instead of loading
zarve.js. The output is written beside its name and renamed into place.
"""
import base64
import os
import sys

MARK = "<!-- The one-file page carries the program here. -->"


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    index_path, script_path, wasm_path, out_path = argv[1:]
    with open(index_path, encoding="utf-8") as f:
        page = f.read()
    with open(script_path, encoding="utf-8") as f:
        script = f.read()
    with open(wasm_path, "rb") as f:
        wasm = base64.b64encode(f.read()).decode("ascii")
    if page.count(MARK) != 1:
        print(f"one_file_page: {index_path} does not mark the program's place once", file=sys.stderr)
        return 1
    if "</script" in script.lower():
        print(f"one_file_page: {script_path} holds '</script', which would end its element", file=sys.stderr)
        return 1
    program = (f'<script type="text/plain" id="zarve-program">{script}</script>\n'
               f'<script type="text/plain" id="zarve-wasm">{wasm}</script>')
    part = out_path + ".part"
    with open(part, "w", encoding="utf-8") as f:
        f.write(page.replace(MARK, program))
    os.replace(part, out_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
