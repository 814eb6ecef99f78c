#!/usr/bin/env python3
"""The AppStream metainfo, in the installed tree and in each package, and
the software centre's catalog made from the .deb: appstreamcli accepts the
metainfo (strict, with no network) alone and in each tree; it names the
menu entry, its icon and program installed beside it, a screenshot kept in
docs/, and the changelog's newest release and date; in the .deb, its home
page is the .deb's Homepage and its update contact its Maintainer's
address; and appstreamcli compose lists the .deb's component with its
icons.

Usage: appstream_metainfo.py and its command line as tests/lib/linux_install.py
says.
"""

import datetime
import gzip
import pathlib
import re
import shlex
import shutil
import xml.etree.ElementTree as ElementTree

import linux_install
import prerequisite
from linux_install import DESKTOP_ENTRY, METAINFO, PROGRAM, SOURCE, png_size, run

LANGUAGE = "{http://www.w3.org/XML/1998/namespace}lang"

# What appstreamcli may say of the metainfo, and from which version of it:
# Debian 12's appstream 0.16 predates the <developer> element of
# AppStream 1.0, which 1.0 asks for.
TOLERATED_APPSTREAM_ISSUES = {("unknown-tag", "developer"): lambda version: version < (1, 0)}


def appstreamcli_version() -> tuple[int, ...]:
    shown = run("appstreamcli", "--version").stdout.decode()
    return tuple(int(part) for part in re.search(r"(\d+(?:\.\d+)+)", shown)[1].split("."))


def without_network() -> list[str]:
    """A command that runs the rest in a network namespace of its own,
    where nothing but loopback exists, where unshare can make one."""
    for command in (["unshare", "--net"], ["unshare", "--map-root-user", "--net"]):
        if shutil.which("unshare") and run(*command, "true").returncode == 0:
            return command
    return []


class Metainfo(linux_install.Checks):
    def assert_appstream_accepts(self, action, path):
        """appstreamcli ACTION (validate, validate-tree) on PATH, strict and
        pedantic, with no network (--no-net, in a namespace without one
        where it can), reports nothing but what TOLERATED_APPSTREAM_ISSUES
        allows its version."""
        if shutil.which("appstreamcli") is None:
            prerequisite.missing("appstreamcli not found (Debian package appstream)")
        version = appstreamcli_version()
        result = run(*without_network(), "appstreamcli", action, "--no-net", "--strict",
                     "--pedantic", str(path))
        output = result.stdout.decode() + result.stderr.decode()
        issues = re.findall(r"^\s*([EWIP]): [^:\s]+:(?:\d+|~): (\S+)(?: (.*?))?\s*$", output,
                            re.MULTILINE)
        untolerated = [issue for issue in issues
                       if not TOLERATED_APPSTREAM_ISSUES.get(issue[1:], lambda _: False)(version)]
        self.assertEqual(untolerated, [], output)
        if not issues:
            self.assertEqual(result.returncode, 0, output)

    def test_metainfo_is_valid_alone(self):
        self.assert_appstream_accepts("validate", self.build.installed / METAINFO)

    def test_metainfo_is_valid_in_each_tree(self):
        for tree, _, root in self.trees():
            with self.subTest(tree=tree):
                self.assert_appstream_accepts("validate-tree", root)

    def test_metainfo_describes_what_is_installed_beside_it(self):
        """A console application's, named by its id, naming what was
        installed beside it: the menu entry, its icon and its program; its
        release is the changelog's newest."""
        version, when = linux_install.newest_changelog_entry()
        date = when.astimezone(datetime.timezone.utc).date()
        for tree, prefix, _ in self.trees():
            with self.subTest(tree=tree):
                path = prefix / METAINFO
                component = ElementTree.parse(path).getroot()
                self.assertEqual(component.get("type"), "console-application")
                self.assertEqual(f"{component.findtext('id')}.metainfo.xml", path.name)
                self.assertEqual(component.findtext("launchable[@type='desktop-id']"),
                                 pathlib.PurePath(DESKTOP_ENTRY).name)
                entry = linux_install.desktop_entry_fields(prefix / DESKTOP_ENTRY)
                self.assertEqual(component.findtext("icon[@type='stock']"), entry["Icon"])
                binary = component.findtext("provides/binary")
                self.assertEqual(f"bin/{binary}", PROGRAM)
                self.assertEqual(shlex.split(entry["Exec"])[0], binary)
                for element in ("name", "summary"):
                    languages = {found.get(LANGUAGE) for found in component.findall(element)}
                    self.assertEqual(languages, {None, "es"}, element)
                # The screenshot is the one kept in docs/, to publish at
                # that address.
                screenshot = component.findtext("screenshots/screenshot[@type='default']/image")
                kept = SOURCE / "docs" / screenshot.rsplit("/", 1)[1]
                self.assertTrue(kept.is_file(), f"{screenshot} is not in docs/")
                png_size(kept.read_bytes())
                releases = [(release.get("version"), release.get("date"))
                            for release in component.findall("releases/release")]
                self.assertEqual(releases[:1], [(version, date.isoformat())])

    def test_deb_metainfo_gives_the_deb_homepage_and_maintainer(self):
        component = ElementTree.parse(self.unpacked_deb() / METAINFO).getroot()
        fields = {}
        for field in ("Homepage", "Maintainer"):
            shown = run("dpkg-deb", "--field", self.package(".deb"), field)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            fields[field] = shown.stdout.decode().strip()
        self.assertEqual(component.findtext("url[@type='homepage']"), fields["Homepage"])
        self.assertEqual(f"<{component.findtext('update_contact')}>",
                         fields["Maintainer"].rsplit(" ", 1)[1])

    def test_software_centre_lists_the_deb_with_its_icon(self):
        """appstreamcli compose, which makes a software centre's catalog
        from what a package installs, as Debian's archive does, lists the
        component in both languages, in the menu entry's categories, with
        its icon at the sizes software centres show, and fails at nothing."""
        if run("appstreamcli", "compose", "--help").returncode != 0:
            prerequisite.missing("appstreamcli compose not found (Debian package appstream-compose)")
        catalog_root = self.folder / "catalog"
        result = run(*without_network(), "appstreamcli", "compose", "--no-net",
                     "--origin=calculadora", f"--result-root={catalog_root}", "--prefix=/usr",
                     str(self.unpacked_deb().parent))
        output = result.stdout.decode() + result.stderr.decode()
        self.assertEqual(result.returncode, 0, output)
        catalogs = list(catalog_root.rglob("xml/calculadora.xml.gz"))
        self.assertEqual(len(catalogs), 1, output)
        components = ElementTree.fromstring(gzip.decompress(catalogs[0].read_bytes()))
        component = components.find("component")
        self.assertEqual(component.findtext("id"),
                         pathlib.PurePath(METAINFO).name.removesuffix(".metainfo.xml"))
        for element in ("name", "summary", "description"):
            languages = {found.get(LANGUAGE) for found in component.findall(element)}
            self.assertEqual(languages, {None, "es"}, element)
        entry = linux_install.desktop_entry_fields(self.unpacked_deb() / DESKTOP_ENTRY)
        self.assertEqual([category.text for category in component.findall("categories/category")],
                         [name for name in entry["Categories"].split(";") if name])
        cached = {(int(icon.get("width")), int(icon.get("scale", "1")))
                  for icon in component.findall("icon[@type='cached']")}
        self.assertLessEqual({(48, 1), (64, 1), (128, 1)}, cached, output)
        for size in (48, 64, 128):
            icons = list(catalog_root.rglob(f"icons/calculadora/{size}x{size}/*.png"))
            self.assertEqual([png_size(icon.read_bytes()) for icon in icons], [(size, size)])


if __name__ == "__main__":
    linux_install.main()
