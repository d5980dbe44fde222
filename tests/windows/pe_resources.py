#!/usr/bin/env python3
"""The resources of a Windows program, read from its PE file, checked against what the build
gives it:  pe_resources.py EXE VERSION
The version information (fixed and string parts) names VERSION and the program; the manifest
is well-formed XML asking for asInvoker, per-monitor DPI awareness v2 and the common controls 6;
the icon group holds the sizes 16, 32, 48 and 256, each a PNG of that size."""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(data):
    """{(type, name): bytes} of the first language of every resource."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not a 64-bit program"
    rva, _ = struct.unpack_from("<II", data, optional + 112 + 2 * 8)  # data directory 2
    if rva == 0:
        return {}
    table = optional + optional_size
    base = None
    for i in range(sections):
        vsize, vaddr, raw = struct.unpack_from("<8xII4xI", data, table + 40 * i)
        if vaddr <= rva < vaddr + vsize:
            base = (vaddr, raw)
    assert base, "no section holds the resources"
    root = rva - base[0] + base[1]

    def entries(offset):
        named, ids = struct.unpack_from("<12xHH", data, offset)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", data, offset + 16 + 8 * i)
            yield ident, target

    found = {}
    for kind, to_names in entries(root):
        for name, to_languages in entries(root + (to_names & 0x7FFFFFFF)):
            _, to_data = next(entries(root + (to_languages & 0x7FFFFFFF)))
            data_rva, size = struct.unpack_from("<II", data, root + to_data)
            start = data_rva - base[0] + base[1]
            found[(kind, name)] = data[start:start + size]
    return found


def version_strings(blob):
    """The StringFileInfo values of a VS_VERSIONINFO as {key: value}."""
    text = blob.decode("utf-16-le", errors="replace")
    values = {}
    for key in ("FileDescription", "FileVersion", "OriginalFilename", "ProductName",
                "ProductVersion"):
        at = text.find(key + "\0")
        if at >= 0:
            rest = text[at + len(key) + 1:].lstrip("\0")
            values[key] = rest[:rest.find("\0")]
    return values


def main():
    exe, version = sys.argv[1], sys.argv[2]
    program = exe.replace("\\", "/").rsplit("/", 1)[-1]
    found = resources(open(exe, "rb").read())
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    blob = found.get((RT_VERSION, 1), b"")
    check(blob, "no version information")
    fixed = blob.find(struct.pack("<I", 0xFEEF04BD))
    check(fixed >= 0, "no fixed version information")
    if fixed >= 0:
        ms, ls = struct.unpack_from("<II", blob, fixed + 8)
        numbers = [int(n) for n in version.split(".")] + [0]
        check((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) == tuple(numbers[:4]),
              f"file version {ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}, not {version}")
    strings = version_strings(blob)
    check(strings.get("FileVersion") == version, f"FileVersion {strings.get('FileVersion')}")
    check(strings.get("ProductVersion") == version,
          f"ProductVersion {strings.get('ProductVersion')}")
    check(strings.get("OriginalFilename") == program,
          f"OriginalFilename {strings.get('OriginalFilename')}")
    check(strings.get("FileDescription"), "no FileDescription")

    manifest = found.get((RT_MANIFEST, 1))
    check(manifest, "no manifest of id 1")
    if manifest:
        try:
            tree = ET.fromstring(manifest)
        except ET.ParseError as error:
            failures.append(f"the manifest is no XML: {error}")
            tree = None
        if tree is not None:
            def all_named(tag):
                return [e for e in tree.iter() if e.tag.split("}")[-1] == tag]
            levels = [e.get("level") for e in all_named("requestedExecutionLevel")]
            check(levels == ["asInvoker"], f"execution level {levels}")
            awareness = [e.text for e in all_named("dpiAwareness")]
            check(awareness and awareness[0].split(",")[0].strip() == "PerMonitorV2",
                  f"DPI awareness {awareness}")
            controls = [e for e in all_named("assemblyIdentity")
                        if e.get("name") == "Microsoft.Windows.Common-Controls"]
            check(controls and controls[0].get("version") == "6.0.0.0",
                  "no dependency on the common controls 6")

    group = found.get((RT_GROUP_ICON, 1), b"")
    check(group, "no icon group")
    sizes = set()
    if group:
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        check(kind == 1, "the icon group is no icon")
        for i in range(count):
            width, height, _, _, _, _, _, ident = struct.unpack_from("<BBBBHHIH", group,
                                                                       6 + 14 * i)
            image = found.get((RT_ICON, ident), b"")
            size = width or 256
            check(image[:8] == b"\x89PNG\r\n\x1a\n", f"icon {ident} is no PNG")
            if image[:8] == b"\x89PNG\r\n\x1a\n":
                w, h = struct.unpack_from(">II", image, 16)
                check((w, h) == (size, height or 256), f"icon {ident} is {w}x{h}, not {size}")
            sizes.add(size)
    check({16, 32, 48, 256} <= sizes, f"icon sizes {sorted(sizes)}")

    for failure in failures:
        print(f"FAILED: {program}: {failure}")
    if not failures:
        print(f"{program}: version {version}, manifest and icons {sorted(sizes)} as built")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
