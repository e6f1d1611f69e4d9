#!/usr/bin/env python3
"""tools/check-docs on a small tree of guides: it finds every broken fence,
missing file and unknown anchor there, by file and line, and passes the
same guides once they are mended.

  check_docs_test.py CHECK_DOCS
"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK_DOCS = sys.argv.pop(1) if len(sys.argv) > 1 else "tools/check-docs"

README = """\
# The tool

See [the usage](docs/usage.md#note-lengths-and---releases), [the
program](docs/usage.md#the-example-program-playcom), [a second
heading](docs/usage.md#options-1), [its top](#the-tool),
![a picture](docs/picture.png), [a site](https://example.org/x.md) and
`[not a link](missing.md)`.

```sh
[also not a link](missing.md)
```

[reference]: docs/usage.md#options
"""

USAGE = """\
# Usage

## Options

### Note lengths and `--releases`

## The example program, play.com

```
# not a heading
```

## Options
"""


def check(root):
    run = subprocess.run([sys.executable, CHECK_DOCS, str(root)],
                         capture_output=True, text=True)
    return run.returncode, run.stdout.splitlines()


class CheckDocsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = Path(self.folder.name)
        (self.root / "docs").mkdir()
        (self.root / "docs" / "picture.png").write_bytes(b"")
        self.write("README.md", README)
        self.write("docs/usage.md", USAGE)

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        (self.root / name).write_text(text, encoding="utf-8")

    def test_passes_fences_links_and_anchors_as_github_makes_them(self):
        self.assertEqual(check(self.root), (0, []))

    def test_names_each_broken_fence_missing_file_and_unknown_anchor(self):
        self.write("CONTRIBUTING.md",
                   "[gone](docs/gone.md), [no such heading](docs/usage.md#not-there)\n"
                   "and [here](#not-here); [no heading in](docs/picture.png#top)\n"
                   "\n```\ncode\n``` text after it\n\n~~~\nnever closed\n")
        self.write("docs/glossary.md", "[out](../../elsewhere.md)\n\n[reference]: gone.png\n")
        status, lines = check(self.root)
        self.assertEqual(status, 1)
        self.assertEqual(lines, [
            "check-docs: CONTRIBUTING.md:6: text after the backticks that would close"
            " the code fence of line 4: 'text after it' (GitHub keeps the fence open)",
            "check-docs: CONTRIBUTING.md:8: a code fence that is never closed",
            "check-docs: CONTRIBUTING.md:1: a link to docs/gone.md, which does not exist",
            "check-docs: CONTRIBUTING.md:1: a link to #not-there in docs/usage.md,"
            " which has no heading of that anchor",
            "check-docs: CONTRIBUTING.md:2: a link to #not-here in CONTRIBUTING.md,"
            " which has no heading of that anchor",
            "check-docs: CONTRIBUTING.md:2: a link to #top in docs/picture.png,"
            " which is not Markdown: its anchors cannot be checked",
            "check-docs: docs/glossary.md:1: a link to ../../elsewhere.md, which does not exist",
            "check-docs: docs/glossary.md:3: a link to gone.png, which does not exist",
        ])


if __name__ == "__main__":
    unittest.main()
