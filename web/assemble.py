#!/usr/bin/env python3
"""Makes the web page's folder: index.html, which holds everything the page
needs to run, and what installs it as an app: its manifest and its service
worker.

Into web/page.html go the style, the program (emscripten's script, with the
WebAssembly module inside it), the page's own scripts, the manifest's theme
colour and short name (the name an iPhone gives it on its home screen), and
the icon as a data: URI. The page's Content-Security-Policy allows exactly
those inline scripts and that style, by their SHA-256 hashes, the
compilation of WebAssembly, and images from data: URIs (the icon); from
the page's own origin it allows only the manifest, the icons, the service
worker, and fetches (robots.txt, which crawlers' tools ask for). The
service worker keeps the folder's files, under a version named by their
digest.
"""

import argparse
import base64
import hashlib
import json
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
    parser.add_argument("--app", type=pathlib.Path, required=True)
    parser.add_argument("--icon", type=pathlib.Path, required=True, help="an SVG drawing")
    parser.add_argument("--manifest", type=pathlib.Path, required=True)
    parser.add_argument("--worker", type=pathlib.Path, required=True)
    parser.add_argument("--folder", type=pathlib.Path, required=True)
    parser.add_argument("pictures", nargs="*", help="the app's icons, already in the folder")
    args = parser.parse_args()

    style = args.style.read_text()
    scripts = [args.program.read_text(), args.terminal.read_text(), args.app.read_text()]
    for script in scripts:
        if "</script" in script.lower():
            sys.exit("a script holds </script, which would end it inside the page")

    policy = "; ".join(
        [
            "default-src 'none'",
            "script-src " + " ".join(digest(s) for s in scripts) + " 'wasm-unsafe-eval'",
            "style-src " + digest(style),
            # The manifest's icons, which the browser loads for the page.
            "img-src data: 'self'",
            # emscripten 3.1.6 fetches the module from its own data: URI.
            "connect-src data: 'self'",
            # WebKit knows no manifest-src, and logs so; without it
            # default-src would forbid Chromium the manifest.
            "manifest-src 'self'",
            "worker-src 'self'",
            "base-uri 'none'",
            "form-action 'none'",
        ]
    )
    # Inside the page, so that the browser asks its server for no
    # /favicon.ico.
    encoded = base64.b64encode(args.icon.read_bytes()).decode()
    icon = f'<link rel="icon" type="image/svg+xml" href="data:image/svg+xml;base64,{encoded}">'

    manifest = args.manifest.read_bytes()
    page = fill(
        args.template,
        [
            ("@POLICY@", policy),
            ("@THEME@", json.loads(manifest)["theme_color"]),
            ("@ICON@", icon),
            ("@NAME@", json.loads(manifest)["short_name"]),
            ("@STYLE@", style),
            ("@APP@", scripts[2]),
            ("@TERMINAL@", scripts[1]),
            ("@PROGRAM@", scripts[0]),
        ],
    )
    (args.folder / "index.html").write_text(page)
    (args.folder / "manifest.webmanifest").write_bytes(manifest)

    # The worker's files: the page, at its folder's own address too, and
    # what installs it.
    kept = ["index.html", "manifest.webmanifest", *sorted(pathlib.Path(p).name for p in args.pictures)]
    version = hashlib.sha256()
    for name in kept:
        version.update(name.encode() + b"\0" + (args.folder / name).read_bytes())
    worker = fill(
        args.worker,
        [("@VERSION@", version.hexdigest()[:16]), ("@FILES@", json.dumps(["./", *kept]))],
    )
    (args.folder / "service-worker.js").write_text(worker)
    return 0


def fill(template: pathlib.Path, replacements: list[tuple[str, str]]) -> str:
    """The template with each placeholder replaced once, in this order, so
    that nothing inserted is itself taken for a placeholder."""
    text = template.read_text()
    for placeholder, replacement in replacements:
        before, found, after = text.partition(placeholder)
        if not found:
            sys.exit(f"{template}: no {placeholder}")
        text = before + replacement + after
    return text


if __name__ == "__main__":
    sys.exit(main())
