#!/usr/bin/env python3
"""tests/tools/check_catalogues.py passes the tree as it stands and fails a copy of it with one German
entry taken away or one lookup planted, for each way a text reaches the lookup through a name.

usage: check_catalogues_test.py SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

PLANTED_TABLE = '''
namespace hv {
std::wstring PlantedText(int i) {
  static const wchar_t* const kPlanted[] = {L"A planted text"};
  return _(kPlanted[i]);
}
}  // namespace hv
'''
PLANTED_MEMBER = '''
namespace hv {
struct TPlanted { std::wstring Name; };
std::wstring PlantedName(const TPlanted& p) { return _(p.Name); }
}  // namespace hv
'''
PLANTED_ITEMS = '''
namespace hv {
struct TPlantedGroup { std::vector<std::wstring> Names; };
void PlantedItems(TRadioGroup& rgPlanted, const TPlantedGroup& p) { rgPlanted.SetItems(p.Names); }
}  // namespace hv
'''


def planted_join(body):
    return ("\nnamespace hv {\nstd::wstring PlantedJoin(const std::wstring& more) {\n" + body
            + "\n}\n}  // namespace hv\n")


# A joined text is looked up whole at run time; its first part has an entry, the whole has none.
JOINED_NAME = planted_join('  const std::wstring start = L"Select destination directory";\n  return _(start + more);')
JOINED_LITERAL = planted_join('  return _(L"Select destination directory" + more);')
JOINED_IN_PLACE = planted_join('  std::wstring start = L"Select destination directory";\n  start += more;\n'
                               '  return _(start);')
JOINED_DOMAIN = planted_join('  return DGetText(kDomain, L"Show files" + more);')
JOINED_WRAPPER = planted_join('  return T(L"Show files" + more);')

# (what, file below the source dir, msgid taken from it or text appended to it, what the check must say)
CASES = [
    ("the tree as it stands", None, None, None),
    ("a text picked in a switch", "locale/de/Units.po", "Destination path not found",
     ("src/base/app/HvUtils.cpp:", "no de entry in QlBackup/", "'Destination path not found'")),
    ("a text of a table", "locale/de/Units.po", "Windows 7", ("src/unattended/WinTask.cpp:", "'Windows 7'")),
    ("a text a function of the unit returns", "locale/de/HvWatchdog.po", "Could not close file",
     ("src/hvwatchdog/copy/FileErrors.cpp:", "no de entry in HvWatchdog/", "'Could not close file'")),
    ("a text a loop takes from a table", "locale/de/Units.po", "seconds(s)",
     ("src/unattended/TaskSchedDlg.cpp:", "'seconds(s)'")),
    ("a text a loop takes from a braced list", "locale/de/Units.po", "Monday|Mo",
     ("src/unattended/TaskSchedDlg.cpp:", "'Monday|Mo'")),
    ("a text the callers pass", "locale/de/Units.po", "%s is not a valid octal value",
     ("src/base/text/NumberUtils.cpp:", "'%s is not a valid octal value'")),
    ("a constant chosen by ?: and passed on", "locale/de/Units.po", 'Cannot open file \\"%s\\". %s',
     ("src/base/os/FileUtils.h:", "'Cannot open file \"%s\". %s'")),
    ("a radio item a table of records takes from a table", "locale/de/dialogs.po", "Number of day of week (Monday = 1)",
     ("src/dialogs/PhDlg.cpp:", "no de entry in dialogs: 'Number of day of week (Monday = 1)'")),
    ("a radio item a table of records takes from a function", "locale/de/dialogs.po", "Backup status",
     ("src/dialogs/PhDlg.cpp:", "no de entry in dialogs: 'Backup status'")),
    ("a page caption from a table of records", "locale/de/dialogs.po", "Portable devices",
     ("src/dialogs/PhDlg.cpp:", "no de entry in dialogs: 'Portable devices'")),
    ("radio items the check cannot follow", "src/dialogs/PhDlg.cpp", PLANTED_ITEMS,
     ("src/dialogs/PhDlg.cpp:", "a text the check cannot follow: 'p.Names'")),
    ("a table planted in a program", "src/qlbackup/QlJob.cpp", PLANTED_TABLE,
     ("src/qlbackup/QlJob.cpp:", "no de entry in QlBackup/", "'A planted text'")),
    ("a name the check cannot follow", "src/hvstarter/StarterCore.cpp", PLANTED_MEMBER,
     ("src/hvstarter/StarterCore.cpp:", "a text the check cannot follow: 'p.Name'")),
    ("a name holding a text joined to more", "src/qlbackup/QlJob.cpp", JOINED_NAME,
     ("src/qlbackup/QlJob.cpp:", "a text the check cannot follow: 'start + more'")),
    ("a literal joined to more", "src/qlbackup/QlJob.cpp", JOINED_LITERAL,
     ("src/qlbackup/QlJob.cpp:", "a text the check cannot follow: 'L\"Select destination directory\" + more'")),
    ("a name joined to more in place", "src/qlbackup/QlJob.cpp", JOINED_IN_PLACE,
     ("src/qlbackup/QlJob.cpp:", "a text the check cannot follow: 'start'")),
    ("a literal joined to more in a domain", "src/dialogs/ShowMemo.cpp", JOINED_DOMAIN,
     ("src/dialogs/ShowMemo.cpp:", "a text the check cannot follow: 'L\"Show files\" + more'")),
    ("a literal joined to more in a unit's wrapper", "src/dialogs/ShowMemo.cpp", JOINED_WRAPPER,
     ("src/dialogs/ShowMemo.cpp:", "a text the check cannot follow: 'L\"Show files\" + more'")),
]


def drop_entry(text, msgid):
    pattern = r'\nmsgid "' + re.escape(msgid) + r'"\nmsgstr "[^\n]*"\n'
    changed, n = re.subn(pattern, "\n", text)
    assert n == 1, msgid
    return changed


def main(source_dir):
    script = os.path.join(source_dir, "tests", "tools", "check_catalogues.py")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for what, rel, change, expected in CASES:
            root = source_dir
            if rel is not None:
                root = os.path.join(tmp, "tree")
                shutil.rmtree(root, ignore_errors=True)
                for part in ("src", "locale"):
                    shutil.copytree(os.path.join(source_dir, part), os.path.join(root, part))
                path = os.path.join(root, rel)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                text = drop_entry(text, change) if rel.endswith(".po") else text + change
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            r = subprocess.run([sys.executable, script, root, "de"], capture_output=True, text=True)
            out = r.stdout + r.stderr
            if expected is None:
                ok = r.returncode == 0 and not out.strip()
            else:
                ok = r.returncode == 1 and any(all(p in line for p in expected) for line in out.splitlines())
            print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": exit {r.returncode}, said:\n{out}"))
            if not ok:
                failures.append(what)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
