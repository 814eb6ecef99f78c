#!/usr/bin/env python3
"""Makes the web page: one HTML file that holds everything it needs.

Into web/page.html go the style, the program (emscripten's script, with the
WebAssembly module inside it), the page's own script and, where there is
one, the icon as a data: URI. The page's Content-Security-Policy allows
exactly those inline scripts and that style, by their SHA-256 hashes, the
compilation of WebAssembly, and images from data: URIs (the icon); it
allows nothing to be fetched or sent.
"""

import argparse
import base64
import hashlib
import pathlib
import sys


def digest(text: str) -> str:
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", type=pathlib.Path, required=True)
    parser.add_argument("--style", type=pathlib.Path, required=True)
    parser.add_argument("--program", type=pathlib.Path, required=True)
    parser.add_argument("--terminal", type=pathlib.Path, required=True)
    parser.add_argument("--icon", type=pathlib.Path, required=True, help="an SVG drawing")
    parser.add_argument("--output", type=pathlib.Path, required=True)
    args = parser.parse_args()

    style = args.style.read_text()
    scripts = [args.program.read_text(), args.terminal.read_text()]
    for script in scripts:
        if "</script" in script.lower():
            sys.exit("a script holds </script, which would end it inside the page")

    policy = "; ".join(
        [
            "default-src 'none'",
            "script-src " + " ".join(digest(s) for s in scripts) + " 'wasm-unsafe-eval'",
            "style-src " + digest(style),
            "img-src data:",
            # emscripten 3.1.6 fetches the module from its own data: URI.
            "connect-src data:",
            "base-uri 'none'",
            "form-action 'none'",
        ]
    )
    # Inside the page, so that the browser asks its server for no
    # /favicon.ico.
    encoded = base64.b64encode(args.icon.read_bytes()).decode()
    icon = f'<link rel="icon" type="image/svg+xml" href="data:image/svg+xml;base64,{encoded}">'

    page = args.template.read_text()
    # Each placeholder is replaced once, in this order, so that nothing
    # inserted is itself taken for a placeholder.
    for placeholder, text in [
        ("@POLICY@", policy),
        ("@ICON@", icon),
        ("@STYLE@", style),
        ("@TERMINAL@", scripts[1]),
        ("@PROGRAM@", scripts[0]),
    ]:
        before, found, after = page.partition(placeholder)
        if not found:
            sys.exit(f"{args.template}: no {placeholder}")
        page = before + text + after
    args.output.write_text(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
