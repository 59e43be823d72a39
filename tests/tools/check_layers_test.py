#!/usr/bin/env python3
"""scripts/check_layers.py passes the tree as it stands and fails a copy of it with one fault
planted: an include against the layer order, or a layer made to depend on a higher one.

usage: check_layers_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

# (what, file below src/, text appended or (old, new) replaced, what the check must say; None: it passes)
CASES = [
    ("the tree as it stands", None, None, None),
    ("a program uses the lowest layer", "hvwatchdog/LogTail.h", '#include "winui/Forms.h"\n', None),
    ("a base unit includes a dialog", "base/text/StringUtils.h", '#include "dialogs/DlgUtils.h"\n',
     'base/text/StringUtils.h:{line}: includes "dialogs/DlgUtils.h" of layer dialogs'),
    ("the lowest layer includes the one above it", "winui/Forms.h",
     '#include "base/os/WinUtils.h"\n', 'winui/Forms.h:{line}: includes "base/os/WinUtils.h" of layer base'),
    ("one program includes another", "qlbackup/QlJob.h", '#include "hvstarter/StarterSettings.h"\n',
     'qlbackup/QlJob.h:{line}: includes "hvstarter/StarterSettings.h" of layer hvstarter'),
    ("the watchdog includes a layer it does not link", "hvwatchdog/MonTask.h",
     '#include <unattended/MailSettings.h>\n', 'includes "unattended/MailSettings.h" of layer unattended'),
    ("the copy engine includes its program", "hvwatchdog/copy/CopyStreams.h", '#include "hvwatchdog/MonFilter.h"\n',
     'hvwatchdog/copy/CopyStreams.h:{line}: includes "hvwatchdog/MonFilter.h" of layer hvwatchdog'),
    ("a relative path around the order", "base/os/WinUtils.h", '#include "../dialogs/DlgUtils.h"\n',
     'includes "../dialogs/DlgUtils.h": name headers by their path below src/'),
    ("the copy engine makes a form", "hvwatchdog/copy/CopyStreams.h", '#include "winui/Forms.h"\n',
     'hvwatchdog/copy/CopyStreams.h:{line}: includes "winui/Forms.h", but the copy engine may not'),
    ("the copy engine posts to the UI thread", "hvwatchdog/copy/ExtFileTools.cpp", '#include "winui/SyncCall.h"\n',
     'hvwatchdog/copy/ExtFileTools.cpp:{line}: includes "winui/SyncCall.h", but the copy engine may not'),
    ("the copy engine may use the handles of winui", "hvwatchdog/copy/ExtFileTools.cpp", '#include "winui/Handles.h"\n',
     None),
    ("a core includes the viewer", "qlbackup/QlCore.cpp", '#include "dialogs/ShowMemo.h"\n',
     'qlbackup/QlCore.cpp:{line}: includes "dialogs/ShowMemo.h", but a core or record may not'),
    ("a core includes a dialog of its own layer", "unattended/TaskSchedule.cpp", '#include "unattended/TaskSchedDlg.h"\n',
     'unattended/TaskSchedule.cpp:{line}: includes "unattended/TaskSchedDlg.h", but a core or record may not'),
    ("a record shows boxes", "hvwatchdog/MonFilter.h", '#include "base/app/ShowMessageDlg.h"\n',
     'hvwatchdog/MonFilter.h:{line}: includes "base/app/ShowMessageDlg.h", but a core or record may not'),
    ("a core makes a form", "qlbackup/QlCore.cpp", '#include "winui/Forms.h"\n',
     'qlbackup/QlCore.cpp:{line}: includes "winui/Forms.h", but a core or record may not'),
    ("a core opens a common dialog", "unattended/TaskSchedule.cpp", '#include "winui/CommonDialogs.h"\n',
     'unattended/TaskSchedule.cpp:{line}: includes "winui/CommonDialogs.h", but a core or record may not'),
    ("a record makes controls", "hvstarter/StarterSettings.h", '#include "winui/Controls.h"\n',
     'hvstarter/StarterSettings.h:{line}: includes "winui/Controls.h", but a core or record may not'),
    ("a record reaches a form through a header of its layer", "hvwatchdog/FilterThread.h", '#include "winui/Forms.h"\n',
     'includes "winui/Forms.h" through hvwatchdog/MonTask.cpp -> hvwatchdog/FilterThread.h -> winui/Forms.h, '
     'but a core or record may not'),
    ("a core reaches a form through headers of a lower layer", "base/text/ExtSysUtils.h", '#include "winui/Forms.h"\n',
     'includes "winui/Forms.h" through qlbackup/QlCore.cpp -> base/os/FileUtils.h -> base/text/ExtSysUtils.h -> '
     'winui/Forms.h, but a core or record may not'),
    ("a core may translate", "hvwatchdog/MonTask.h", '#include "winui/Translate.h"\n', None),
    ("a form of a program may show dialogs", "hvstarter/StarterMain.cpp", '#include "dialogs/PwdDlg.h"\n', None),
    ("a layer made to depend on a higher one", "base/CMakeLists.txt", ("DEPENDS winui", "DEPENDS winui dialogs"),
     "the layers depend on each other in a circle"),
]


def run_check(script, src):
    r = subprocess.run([sys.executable, script, src], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main(source_dir):
    script = os.path.join(source_dir, "scripts", "check_layers.py")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for what, rel, change, expected in CASES:
            src = os.path.join(source_dir, "src")
            line = 0
            if rel is not None:
                src = os.path.join(tmp, "src")
                shutil.rmtree(src, ignore_errors=True)
                shutil.copytree(os.path.join(source_dir, "src"), src)
                path = os.path.join(src, rel)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                if isinstance(change, tuple):
                    assert change[0] in text, (rel, change[0])
                    text = text.replace(change[0], change[1], 1)
                else:
                    text = text if text.endswith("\n") else text + "\n"
                    line = text.count("\n") + 1
                    text += change
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            code, out = run_check(script, src)
            if expected is None:
                ok = code == 0 and not out.strip()
            else:
                ok = code == 1 and expected.format(line=line) in out
            print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": exit {code}, said:\n{out}"))
            if not ok:
                failures.append(what)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
