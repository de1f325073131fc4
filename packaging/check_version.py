#!/usr/bin/env python3
"""Checks that everything that carries route-announcer's version says the same one.

usage: check_version.py VERSION [--changelog CHANGELOG.md] [--program EXE] [--metainfo FILE]
                        [--man PAGE]... [--deb DEB | --deb-from-build BUILD_DIR]
                        [--windows-exe EXE] [--installer SETUP.EXE | --installer-from-exe]

VERSION is project(VERSION) of CMakeLists.txt, the one place it is written. Each option reads one
carrier of it, as a user would meet it:
  --changelog    the newest release heading of CHANGELOG.md, "## [VERSION] - DATE";
  --program      what `EXE --version` prints;
  --metainfo     the AppStream file's newest <release version=...>;
  --man          the footer of a built manual page (.TH's fourth field);
  --deb          the Debian package: its Version (without the revision), its file name, the
                 AppStream file and changelog.Debian inside it, and `--version` of the packaged
                 program, unpacked;
  --windows-exe  the version resource of the Windows exe (fixed and string parts);
  --installer    the NSIS installer: its file name and its version resource (the same
                 VIProductVersion and strings that Add/Remove Programs shows).
--deb-from-build makes the .deb from a build with CPack first, and --installer-from-exe the
installer from --windows-exe with make-windows-package, each in a folder of its own that is
removed afterwards.
Prints one line for each carrier and ends with status 1 when any disagrees.
"""

import argparse
import gzip
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path


class Checker:
    def __init__(self, version: str):
        self.version = version
        self.wrong = []

    def says(self, what: str, said: str, expected: str = "") -> None:
        expected = expected or self.version
        mark = "ok" if said == expected else f"WRONG, not {expected}"
        print(f"{what}: {said} ({mark})")
        if said != expected:
            self.wrong.append(what)


def changelog_version(path: Path) -> str:
    """The newest dated release; an "[Unreleased]" section above it is not a release."""
    for line in path.read_text(encoding="utf-8").splitlines():
        match = re.match(r"^## \[([^]]+)\] - \d{4}-\d{2}-\d{2}$", line)
        if match:
            return match.group(1)
    return "no release heading"


def program_version(exe: Path) -> str:
    out = subprocess.run([str(exe), "--version"], capture_output=True, text=True, timeout=60,
                         check=False)
    said = out.stdout.strip()
    if out.returncode != 0:
        return f"status {out.returncode}: {said} {out.stderr.strip()}"
    return said.removeprefix("route-announcer ") if said.startswith("route-announcer ") else said


def metainfo_version(path: Path) -> str:
    releases = ET.parse(path).getroot().findall("./releases/release")
    return releases[0].get("version", "none") if releases else "no release"


def man_version(path: Path) -> str:
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith(".TH "):
            fields = re.findall(r'"[^"]*"|\S+', line)
            footer = fields[4].strip('"') if len(fields) > 4 else ""
            return footer.removeprefix("route-announcer ")
    return "no .TH line"


def version_resource(exe: Path) -> tuple:
    """The fixed file and product versions, and the FileVersion and ProductVersion strings."""
    data = subprocess.run(["wrestool", "--extract", "--raw", "--type=16", str(exe)], capture_output=True,
                          check=True, timeout=60).stdout
    if not data:
        return ("no version resource",) * 4
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    fixed = struct.unpack_from("<IIIII", data, at + 4)

    def dotted(ms: int, ls: int) -> str:
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    def string(key: str) -> str:
        name = (key + "\0").encode("utf-16-le")
        start = data.find(name)
        if start < 0:
            return f"no {key}"
        start += len(name)
        start += -start % 4  # the value starts on a 32-bit boundary
        end = start
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[start:end].decode("utf-16-le")

    return (dotted(fixed[1], fixed[2]), dotted(fixed[3], fixed[4]), string("FileVersion"),
            string("ProductVersion"))


def check_resource(check: Checker, what: str, exe: Path) -> None:
    file_fixed, product_fixed, file_string, product_string = version_resource(exe)
    check.says(f"{what}, fixed FILEVERSION", file_fixed, check.version + ".0")
    check.says(f"{what}, fixed PRODUCTVERSION", product_fixed, check.version + ".0")
    check.says(f"{what}, FileVersion", file_string)
    check.says(f"{what}, ProductVersion", product_string)


def check_deb(check: Checker, deb: Path) -> None:
    field = subprocess.run(["dpkg-deb", "--field", str(deb), "Version"], capture_output=True,
                           text=True, check=True).stdout.strip()
    upstream = field.rsplit("-", 1)[0]
    check.says("the .deb's Version, without its revision", upstream)
    check.says("the .deb's file name", deb.name.split("_")[1] if "_" in deb.name else deb.name,
               field)
    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg-deb", "--extract", str(deb), root], check=True)
        usr = Path(root) / "usr"
        for metainfo in sorted((usr / "share/metainfo").glob("*.metainfo.xml")):
            check.says("the .deb's AppStream release", metainfo_version(metainfo))
        changelog = usr / "share/doc/route-announcer/changelog.Debian.gz"
        first = gzip.decompress(changelog.read_bytes()).decode("utf-8").splitlines()[0]
        match = re.match(r"^route-announcer \(([^)]+)\)", first)
        check.says("the .deb's changelog.Debian", match.group(1) if match else first, field)
        check.says("the packaged program's --version", program_version(usr / "bin/route-announcer"))
        for page in sorted((usr / "share/man/man1").glob("*.1.gz")):
            text = gzip.decompress(page.read_bytes()).decode("utf-8")
            unpacked = Path(root) / page.stem
            unpacked.write_text(text, encoding="utf-8")
            check.says(f"the .deb's {page.stem}", man_version(unpacked))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("version")
    parser.add_argument("--changelog", type=Path)
    parser.add_argument("--program", type=Path)
    parser.add_argument("--metainfo", type=Path)
    parser.add_argument("--man", type=Path, action="append", default=[])
    parser.add_argument("--deb", type=Path)
    parser.add_argument("--deb-from-build", type=Path)
    parser.add_argument("--windows-exe", type=Path)
    parser.add_argument("--installer", type=Path)
    parser.add_argument("--installer-from-exe", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="check-version.") as work:
        if args.deb_from_build:
            subprocess.run(["cpack", "-G", "DEB", "-B", work, "--config",
                            str(args.deb_from_build / "CPackConfig.cmake")],
                           check=True, stdout=subprocess.DEVNULL)
            args.deb = next(Path(work).glob("route-announcer_*.deb"))
        if args.installer_from_exe:
            if shutil.which("makensis") is None:
                print("skipped: no makensis (nsis) to make the installer with")
                return 77
            here = Path(__file__).resolve().parent
            subprocess.run([str(here / "windows/make-windows-package"), str(args.windows_exe),
                            args.version, work], check=True, stdout=subprocess.DEVNULL)
            args.installer = Path(work) / f"route-announcer-{args.version}-win64-setup.exe"
        return check_all(args)


def check_all(args: argparse.Namespace) -> int:

    check = Checker(args.version)
    if not re.fullmatch(r"\d+\.\d+\.\d+", args.version):
        check.says("project(VERSION)", args.version, "MAJOR.MINOR.PATCH")
    if args.changelog:
        check.says("CHANGELOG.md's newest release", changelog_version(args.changelog))
    if args.program:
        check.says("route-announcer --version", program_version(args.program))
    if args.metainfo:
        check.says("the AppStream release", metainfo_version(args.metainfo))
    for page in args.man:
        check.says(f"the manual page {page.name}", man_version(page))
    if args.deb:
        check_deb(check, args.deb)
    if (args.windows_exe or args.installer) and shutil.which("wrestool") is None:
        print("wrestool (icoutils) is needed to read a Windows version resource", file=sys.stderr)
        return 2
    if args.windows_exe:
        check_resource(check, "the Windows exe's version resource", args.windows_exe)
    if args.installer:
        check.says("the installer's file name", args.installer.name,
                   f"route-announcer-{args.version}-win64-setup.exe")
        check_resource(check, "the installer's version resource", args.installer)
    if check.wrong:
        print(f"check_version: {len(check.wrong)} disagree with {args.version}", file=sys.stderr)
        return 1
    print(f"check_version: all say {args.version}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
