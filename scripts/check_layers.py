#!/usr/bin/env python3
"""Checks the includes of src/ against the layer order.

The order is the one the libraries are linked in: each folder's CMakeLists.txt makes its layer
with hv_layer(NAME ... DEPENDS ...) or hv_program(LIB EXE DEPENDS ...). A file may include the
headers of its own layer and of the layers its layer depends on, directly or through others;
nothing else below src/. The layers must not depend on each other in a circle.

Within the order, some units keep narrower rules (UNIT_RULES): the copy engine makes no form and
does not reach the UI thread, and the programs' cores and the records of settings and jobs show
no dialog (they ask through their UI interfaces; the forms and dialog units show). These rules hold for
every header of src/ a unit reaches through others too; the fault then names the chain of includes.

Usage: check_layers.py SRC_DIR
Prints one line per fault and exits 1 when there is any, 0 when the tree keeps the order.
"""
import os
import re
import sys

LAYER_CALL = re.compile(r"^\s*(hv_layer|hv_program)\s*\(([^)]*)\)", re.MULTILINE)
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
KEYWORDS = {"RECURSE", "DEPENDS", "SYSTEM_LIBS"}
SOURCE_TYPES = (".h", ".hpp", ".cpp", ".c", ".inl", ".rc")

# A header that makes a dialog or form: the dialogs layer, any *Dlg unit, the main forms, the status window,
# and the forms, controls and common dialogs of winui.
DIALOG_HEADERS = (r"^dialogs/|Dlg\.h$|/(QlMain|StarterMain|DirectMain|StatWind)\.h$"
                  r"|^winui/(Forms|Controls|ComCtrls|ListControls|ExtCtrls|CommonDialogs|Menus|TrayIcon|TestHooks"
                  r"|Styles|FormUtils)\.h$")
# (what, the units it binds (regex on the path below src/, without extension), headers they may not
# include (regex), why)
UNIT_RULES = [
    ("the copy engine", r"^hvwatchdog/copy/",
     DIALOG_HEADERS + r"|^winui/SyncCall\.h$",
     "it makes no form and does not reach the UI thread; its callers report"),
    ("a core or record", r"^(qlbackup/(QlCore|QlJob|QlOptions|QlProfiles)|hvstarter/(StarterCore|StarterSettings)"
     r"|hvwatchdog/(MonFilter|MonTask|TextFilter|WdSettings)|unattended/(TaskSchedule|MailSettings|WinTask)"
     r"|base/settings/(BuConsts|IniFileUtils))$",
     DIALOG_HEADERS,
     "it asks through its UI interface; forms and dialog units show dialogs"),
]


def read_layers(src):
    """folder (below src, "/"-separated) -> (library, [libraries it depends on])"""
    layers = {}
    for root, _, files in os.walk(src):
        if "CMakeLists.txt" not in files:
            continue
        folder = os.path.relpath(root, src).replace(os.sep, "/")
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for kind, args in LAYER_CALL.findall(text):
            words = args.split()
            if not words:
                continue
            depends, section = [], None
            for w in words[2 if kind == "hv_program" else 1:]:
                if w in KEYWORDS:
                    section = w
                elif section == "DEPENDS":
                    depends.append(w)
            layers[folder] = (words[0], depends)
    return layers


def layer_of(path, folders):
    """The deepest layer folder that holds path ("/"-separated, below src), or None."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def visible_layers(layers):
    """folder -> the folders its files may include; raises ValueError on a circle."""
    folder_of = {lib: folder for folder, (lib, _) in layers.items()}
    below = {folder: [folder_of[d] for d in deps if d in folder_of] for folder, (_, deps) in layers.items()}
    seen, done = {}, {}

    def visit(folder, trail):
        if folder in done:
            return done[folder]
        if folder in seen:
            circle = trail[trail.index(folder):] + [folder]
            raise ValueError("the layers depend on each other in a circle: " + " -> ".join(circle))
        seen[folder] = True
        result = {folder}
        for lower in below[folder]:
            result |= visit(lower, trail + [folder])
        done[folder] = result
        return result

    return {folder: visit(folder, []) for folder in layers}


def read_includes(src):
    """file (below src, "/"-separated) -> [(line number, header as named)] for every source file below src"""
    includes = {}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_TYPES):
                continue
            path = os.path.join(root, name)
            found = []
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        found.append((number, m.group(1).replace("\\", "/")))
            includes[os.path.relpath(path, src).replace(os.sep, "/")] = found
    return includes


def through_others(rel, includes):
    """(line, chain) for each header of src/ that rel includes only through others: the chain runs from rel
    through the header rel includes on that line to the header reached (the shortest such chain)."""
    seen = {rel} | {target for _, target in includes[rel]}
    todo = [(number, [rel, target]) for number, target in includes[rel] if target in includes]
    out = []
    while todo:
        number, chain = todo.pop(0)
        for _, target in includes[chain[-1]]:
            if target in includes and target not in seen:
                seen.add(target)
                out.append((number, chain + [target]))
                todo.append((number, chain + [target]))
    return out


def check(src):
    layers = read_layers(src)
    if not layers:
        return ["no hv_layer or hv_program below " + src]
    try:
        visible = visible_layers(layers)
    except ValueError as e:
        return [str(e)]
    includes = read_includes(src)
    faults = []
    for rel, found in includes.items():
        own = layer_of(rel, layers)
        if own is None:
            continue
        unit = os.path.splitext(rel)[0]
        for number, target in found:
            if ".." in target.split("/"):
                faults.append(f"{rel}:{number}: includes \"{target}\": name headers by their path below src/")
                continue
            other = layer_of(target, layers)
            if other is not None and other not in visible[own]:
                faults.append(f"{rel}:{number}: includes \"{target}\" of layer {other}, which {own} "
                              f"does not depend on (it sees {', '.join(sorted(visible[own]))})")
                continue
            for what, units, banned, why in UNIT_RULES:
                if re.search(units, unit) and re.search(banned, target):
                    faults.append(f"{rel}:{number}: includes \"{target}\", but {what} may not: {why}")
        # Each link of a chain keeps the layer order by the check above, so the whole chain does. A unit's own
        # rule holds along the chain too; a fault is told once: where the chain first reaches a header the rule
        # bans, at the first unit on the way that the rule binds.
        for number, chain in through_others(rel, includes):
            for what, units, banned, why in UNIT_RULES:
                if not re.search(units, unit) or not re.search(banned, chain[-1]):
                    continue
                if any(re.search(units, os.path.splitext(c)[0]) or re.search(banned, c) for c in chain[1:-1]):
                    continue
                faults.append(f"{rel}:{number}: includes \"{chain[-1]}\" through {' -> '.join(chain)}, "
                              f"but {what} may not: {why}")
    return faults


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
