"""What the apt repository's tests do to a repository and its release:
serve it over HTTPS on 127.0.0.1, make the next version to publish, and
change it as someone without the key would
(tests/packages/apt_repository.py, apt_refusals.py).
"""

import datetime
import email.utils
import hashlib
import http.server
import pathlib
import shutil

import committed_tree
import local_server


class Server(local_server.Server):
    """An HTTPS server on 127.0.0.1 for the folder FOLDER, in a thread, with
    CERTIFICATE and its KEY; url is its address without the last "/", as a
    host is written."""

    def __init__(self, folder: pathlib.Path, certificate: pathlib.Path, key: pathlib.Path):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *arguments):
                pass

            # Every file whole: a copy served within the second of the one
            # before would look unchanged to If-Modified-Since.
            def send_head(self):
                del self.headers["If-Modified-Since"]
                return super().send_head()

        super().__init__(folder, Quiet, certificate=certificate, key=key)
        self.folder = folder
        self.url = self.url.rstrip("/")

    def serve(self, repository: pathlib.Path) -> pathlib.Path:
        """Serves a copy of REPOSITORY from now on; the copy, to change."""
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.copytree(repository, self.folder)
        return self.folder


def rehash(release: pathlib.Path):
    """RELEASE's hash lines made to match the files they name again, as
    one who changes an index without the key would."""
    lines = []
    for line in release.read_text().splitlines():
        fields = line.split()
        if line.startswith(" ") and len(fields) == 3:
            data = (release.parent / fields[2]).read_bytes()
            algorithm = {32: "md5", 40: "sha1", 64: "sha256", 128: "sha512"}[len(fields[0])]
            line = f" {hashlib.new(algorithm, data).hexdigest()} {len(data):16} {fields[2]}"
        lines.append(line)
    release.write_text("\n".join(lines) + "\n")


def resign_body(release: pathlib.Path):
    """InRelease's signed text replaced by RELEASE, its signature kept."""
    inline = release.with_name("InRelease")
    head, rest = inline.read_text().split("\n\n", 1)
    signature = rest[rest.index("-----BEGIN PGP SIGNATURE-----"):]
    inline.write_text(f"{head}\n\n{release.read_text()}{signature}")


def changelog_date(changelog: pathlib.Path) -> str:
    """The date of CHANGELOG's newest entry, as Release writes a date."""
    trailer = next(line for line in changelog.read_text().splitlines() if line.startswith(" -- "))
    when = email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1])
    return when.astimezone(datetime.timezone.utc).strftime("%a, %d %b %Y %H:%M:%S +0000")


def next_version(clone: pathlib.Path) -> str:
    """Makes CLONE the next patch version of the project, with a changelog
    entry of its own dated now; returns that version."""
    current = committed_tree.version(clone)
    major, minor, patch = current.split(".")
    version = f"{major}.{minor}.{int(patch) + 1}"
    cmake_lists = clone / "CMakeLists.txt"
    cmake_lists.write_text(
        cmake_lists.read_text().replace(f"    VERSION {current}\n", f"    VERSION {version}\n", 1))
    changelog = clone / "packaging/debian/changelog"
    now = email.utils.format_datetime(
        datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0))
    changelog.write_text(
        f"calculadora ({version}) unstable; urgency=medium\n\n  * A version to update to.\n\n"
        f" -- calculadora developers <calculadora@example.org>  {now}\n\n"
        + changelog.read_text())
    return version
