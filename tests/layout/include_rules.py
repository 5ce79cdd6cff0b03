"""Checks every quoted #include under src/ against the README's table of which area may include which.

The rules are read from README.md itself, so the table and the check cannot drift apart. Run as a
script with the repository's root as its argument; it prints one line per include that breaks a rule
(file, line, the rule) and exits non-zero when there is any.
"""
import re
import sys
from pathlib import Path

_ROW = re.compile(r"^\s*\|\s*`([A-Za-z0-9_]+)`\s*\|(.*)\|(.*)\|\s*$")
_HEADER = re.compile(r"^\s*\|\s*Area\s*\|\s*Holds\s*\|\s*May include\s*\|\s*$")
_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
_SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}

EVERY_AREA = "every area"


def read_rules(readme_text):
    """Maps each area of the table to the set of other areas it may include, or to EVERY_AREA."""
    rules = {}
    in_table = False
    for line in readme_text.splitlines():
        if _HEADER.match(line):
            in_table = True
            continue
        if not in_table:
            continue
        if re.match(r"^\s*\|\s*-", line):
            continue
        row = _ROW.match(line)
        if not row:
            if rules:
                break
            continue
        area, may = row.group(1), row.group(3)
        if area in rules:
            raise ValueError(f"README.md: the area `{area}` has two rows")
        rules[area] = EVERY_AREA if may.strip() == EVERY_AREA else set(re.findall(r"`([A-Za-z0-9_]+)`", may))
    if not rules:
        raise ValueError("README.md: no table with the columns Area | Holds | May include")
    return rules


def _sources(src):
    for path in sorted(src.rglob("*")):
        if path.is_file() and path.suffix in _SOURCE_SUFFIXES:
            yield path


def check(root):
    """The broken rules under root/src as lines of text; empty when every include fits the table."""
    root = Path(root)
    src = root / "src"
    rules = read_rules((root / "README.md").read_text(encoding="utf-8"))
    problems = []
    folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    for folder in folders:
        if folder not in rules:
            problems.append(f"src/{folder}: an area that README.md's layout table does not list")
    for area, allowed in sorted(rules.items()):
        if area not in folders:
            problems.append(f"README.md: the layout table lists `{area}`, which is no folder of src/")
        if allowed == EVERY_AREA:
            continue
        for other in sorted(allowed):
            if other not in rules:
                problems.append(f"README.md: `{area}` may include `{other}`, which is no area of the table")
            elif rules[other] != EVERY_AREA and area in rules[other]:
                if area < other:
                    problems.append(f"README.md: `{area}` and `{other}` may include each other")
    for path in _sources(src):
        rel = path.relative_to(root)
        parts = path.relative_to(src).parts
        if len(parts) < 2:
            continue
        area = parts[0]
        allowed = rules.get(area)
        if allowed is None:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            found = _INCLUDE.match(line)
            if not found:
                continue
            target = found.group(1)
            if "/" not in target:
                if not (path.parent / target).is_file():
                    problems.append(f'{rel}:{number}: #include "{target}" names no file of src/{area}')
                continue
            other = target.split("/", 1)[0]
            if other == area or allowed == EVERY_AREA:
                continue
            if other not in rules:
                problems.append(f'{rel}:{number}: #include "{target}" names no area of README.md\'s layout table')
            elif other not in allowed:
                may = "only " + ", ".join(f"`{a}`" for a in sorted(allowed)) if allowed else "no other area"
                problems.append(
                    f'{rel}:{number}: #include "{target}": `{area}` may include {may} '
                    f"(README.md's layout table), not `{other}`"
                )
    return problems


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[2]
    problems = check(root)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
