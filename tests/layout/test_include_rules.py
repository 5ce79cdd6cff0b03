import sys
import textwrap
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import include_rules  # noqa: E402

REPO = Path(__file__).resolve().parents[2]

TABLE = textwrap.dedent(
    """\
    # Project

    ## Layout

      | Area | Holds | May include |
      |---|---|---|
      | `platform` | primitives | nothing else of the project |
      | `lib` | the core | `platform` |
      | `video` | media | `lib`, `platform` |
      | `app` | the executable | every area |

    ## Other
    | `stray` | not a rule | `video` |
    """
)


def make_tree(tmp_path, files, readme=TABLE):
    (tmp_path / "README.md").write_text(readme, encoding="utf-8")
    for area in ("platform", "lib", "video", "app"):
        (tmp_path / "src" / area).mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        path = tmp_path / "src" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return tmp_path


def test_every_include_of_the_source_tree_follows_the_readme_table():
    problems = include_rules.check(REPO)
    assert problems == [], "\n".join(problems)


def test_rules_are_read_from_the_table_alone():
    rules = include_rules.read_rules(TABLE)
    assert rules == {
        "platform": set(),
        "lib": {"platform"},
        "video": {"lib", "platform"},
        "app": include_rules.EVERY_AREA,
    }


@pytest.mark.parametrize(
    "files, expected",
    [
        (
            {"lib/log.cpp": '#include "lib/log.h"\n#include "platform/files.h"\n', "lib/log.h": ""},
            [],
        ),
        (
            {"app/main.cpp": '#include "video/burn.h"\n#include "lib/log.h"\n'},
            [],
        ),
        (
            {"lib/log.cpp": '#include "platform/files.h"\n  #  include "video/burn.h"\n'},
            ['src/lib/log.cpp:2: #include "video/burn.h": `lib` may include only `platform` '
             "(README.md's layout table), not `video`"],
        ),
        (
            {"platform/files.h": '#pragma once\n#include "lib/log.h"\n'},
            ['src/platform/files.h:2: #include "lib/log.h": `platform` may include no other area '
             "(README.md's layout table), not `lib`"],
        ),
        (
            {"video/burn.cpp": '#include "shell/window.h"\n'},
            ['src/video/burn.cpp:1: #include "shell/window.h" names no area of README.md\'s layout table'],
        ),
        (
            {"video/burn.cpp": '#include "burn.h"\n'},
            ['src/video/burn.cpp:1: #include "burn.h" names no file of src/video'],
        ),
        (
            {"extra/thing.cpp": '#include "lib/log.h"\n'},
            ["src/extra: an area that README.md's layout table does not list"],
        ),
    ],
    ids=["own-and-allowed", "every-area", "forbidden", "platform-includes-nothing", "unknown-area",
         "missing-local-file", "unlisted-folder"],
)
def test_includes_are_judged_by_the_table(tmp_path, files, expected):
    assert include_rules.check(make_tree(tmp_path, files)) == expected


def test_two_areas_that_may_include_each_other_are_reported(tmp_path):
    readme = TABLE.replace("| `lib` | the core | `platform` |", "| `lib` | the core | `platform`, `video` |")
    assert include_rules.check(make_tree(tmp_path, {}, readme)) == [
        "README.md: `lib` and `video` may include each other"
    ]


def test_a_row_for_a_folder_that_does_not_exist_is_reported(tmp_path):
    readme = TABLE.replace("| `app` |", "| `gone` | old | `lib` |\n  | `app` |")
    assert include_rules.check(make_tree(tmp_path, {}, readme)) == [
        "README.md: the layout table lists `gone`, which is no folder of src/"
    ]


def test_a_readme_without_the_table_is_refused():
    with pytest.raises(ValueError, match="no table"):
        include_rules.read_rules("# Project\n")
