#!/usr/bin/env python3
"""The GUI tests' look listener lets every planted fault fail the run, in English and in the other
looks; only the English text comparison is set aside, and only in a look with another language.

usage: check_look_listener.py PLANTED_EXE
"""
import os
import re
import subprocess
import sys

ALWAYS = {"FatalFailure", "Exception", "OtherCheck", "LayoutFault", "ThrowInShownHook", "ThrowInClickHandler",
          "ReportOnAWorkerThread", "ExpectedErrorNeverChecked"}
# (look in HV_TEST_LOOK, the planted tests that must fail)
CASES = [
    ("", ALWAYS | {"EnglishTextMismatch"}),
    ("en 192", ALWAYS | {"EnglishTextMismatch"}),
    ("de QlBackup 96 dark", ALWAYS),
    ("de QlBackup 192 dark", ALWAYS),
]
# What the run must say of each fault, in every look.
SAYS = ["planted fatal failure", "planted exception", "planted check", "layout: ",
        "error reported to the application: planted throw in a shown hook",
        "error reported to the application: planted throw in a click handler",
        "error reported to the application: planted report on a worker thread",
        "error reported, never checked: planted expected error"]


def main():
    exe = sys.argv[1]
    errors = []
    for look, expected in CASES:
        env = dict(os.environ, HV_TEST_LOOK=look)
        r = subprocess.run(["wine", exe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        out = r.stdout.decode("utf-8", "replace")
        failed = set(re.findall(r"^\[  FAILED  \] Planted\.(\w+) \(", out, re.M))
        name = look or "English at 96 dpi"
        if r.returncode == 0:
            errors.append(f"{name}: the run passed")
        if failed != expected:
            errors.append(f"{name}: failed {sorted(failed)}, expected {sorted(expected)}")
        if "not reached" in out:
            errors.append(f"{name}: the test went on after its fatal failure")
        errors += [f"{name}: no \"{s}\" in the output" for s in SAYS if s not in out]
        if errors:
            print(out)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
