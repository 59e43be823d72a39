#!/usr/bin/env python3
"""Every text the code hands to the translation lookup has a German entry in the catalogue it is
looked up in.

Texts are found where the code names them literally:
  _(L"...")                    the program's domain, then its extra domains
  DGetText(L"dom", L"...")     that domain (also through a constant such as kDomain)
  Name(L"...")                 a unit's own wrapper `Name(...) { return DGetText(dom, ...); }`
  SetCaption / Hint / AddPage, a radio group's SetItems and control texts given to Create(*this, L"...") or
  listed as {&control, L"..."} in a form unit: the form's TextDomain, else the program's domain.
Texts handed to _() through a name are followed to their literals: a table (`kTexts[i]`), a loop over a
table or a braced list, a variable given literals in its function (also through ?: or a switch), a
function of the unit that returns literals, a named constant, and a parameter, to the literals its
function's callers pass. A name the check cannot follow is reported, so no text hides from it; so is a
text joined at run time (`_(start + more)`, `DGetText(dom, L"..." + more)`, a name joined with +=), which
is none of its parts: look up the parts, `_(L"...") + more`.
The items a form gives a radio group and the captions it gives AddPage through a name are followed the
same way, and through the field of a table of records (`info.Items`) to each row's value: a literal, a
braced table of the unit, or a function of the unit, whose literals and tables all count.
A column caption given to AddColumn, or an item given to a list's SetItems, as a bare literal is
reported: nothing translates it; so is a control text that shared code gives to Create(form, L"...").
A unit is checked against the catalogues of every program whose code reaches it through includes.

usage: check_catalogues.py SOURCE_DIR [LANG]
"""
import os
import re
import sys

PROGRAMS = {
    "QlBackup": ("qlbackup", ["winui", "Units"]),
    "HvStarter": ("hvstarter", ["winui", "Indy10", "Units"]),
    "HvWatchdog": ("hvwatchdog", ["winui", "Units"]),
}
SHARED_LAYERS = ("winui", "base", "dialogs", "unattended")

LIT = r'L"((?:[^"\\]|\\.)*)"'
LITS = r'((?:\s*L"(?:[^"\\]|\\.)*")+)'


def unescape(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            i += 2
            if n == "n":
                out.append("\n")
            elif n == "r":
                out.append("\r")
            elif n == "t":
                out.append("\t")
            elif n == "x":
                m = re.match(r"[0-9a-fA-F]+", s[i:])
                out.append(chr(int(m.group(0), 16)))
                i += len(m.group(0))
            elif n == "u":
                out.append(chr(int(s[i:i + 4], 16)))
                i += 4
            else:
                out.append(n)
        else:
            out.append(c)
            i += 1
    return "".join(out)


def join_literals(text):
    return "".join(unescape(m) for m in re.findall(LIT, text))


def read_po(path):
    """msgid -> msgstr of a .po file (plural forms and contexts are not used by the suite)."""
    entries, cur, field = {}, {"msgid": None, "msgstr": None}, None

    def flush():
        if cur["msgid"] is not None and cur["msgid"] != "":
            entries[cur["msgid"]] = cur["msgstr"] or ""

    def unquote(s):
        return unescape(s.strip()[1:-1])

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("msgid "):
                flush()
                cur = {"msgid": unquote(line[6:]), "msgstr": None}
                field = "msgid"
            elif line.startswith("msgstr "):
                cur["msgstr"] = unquote(line[7:])
                field = "msgstr"
            elif line.startswith('"') and field:
                cur[field] += unquote(line)
            elif not line.strip():
                field = None
    flush()
    return entries


def strip_comments(src):
    # Keep string literals, drop // and /* */ comments.
    out, i, n = [], 0, len(src)
    while i < n:
        if src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j
        elif src.startswith("/*", i):
            j = src.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif src[i] == '"':
            j = i + 1
            while j < n and src[j] != '"':
                j += 2 if src[j] == "\\" else 1
            out.append(src[i:j + 1])
            i = j + 1
        elif src[i] == "'":
            j = i + 1
            while j < n and src[j] != "'":
                j += 2 if src[j] == "\\" else 1
            out.append(src[i:j + 1])
            i = j + 1
        else:
            out.append(src[i])
            i += 1
    return "".join(out)


def constants(src):
    return {m.group(1): unescape(m.group(2))
            for m in re.finditer(r'\b(k\w+)\s*(?:\[\])?\s*=\s*' + LIT, src)}


def domain_expr(expr, consts, form_domain=None):
    expr = expr.strip()
    if expr == "TextDomain":
        return form_domain
    m = re.fullmatch(LIT, expr)
    if m:
        return unescape(m.group(1))
    return consts.get(expr)


def form_domain_of(src):
    """The TextDomain a form unit sets, or None (the program's domain)."""
    m = re.search(r'\bTextDomain\s*=\s*([^;]+);', src)
    return domain_expr(m.group(1), constants(src)) if m else None


def lookups(src):
    """(kind, domain-or-None, text, line) of every literal text the unit translates."""
    consts = constants(src)
    found = []

    def line_of(pos):
        return src.count("\n", 0, pos) + 1

    wrappers = {}
    for m in re.finditer(r'std::wstring\s+(\w+)\s*\([^)]*\)\s*\{\s*return\s+DGetText\(\s*([^,]+),', src):
        d = domain_expr(m.group(2), consts)
        if d:
            wrappers[m.group(1)] = d
    form_domain = form_domain_of(src)

    for m in re.finditer(r'(?<![\w.>:])_\(' + LITS + r'\s*\)', src):
        found.append(("_", None, join_literals(m.group(1)), line_of(m.start())))
    for m in re.finditer(r'\bDGetText\(\s*([^,]+?)\s*,' + LITS + r'\s*\)', src):
        d = domain_expr(m.group(1), consts, form_domain)
        if d:
            found.append(("D", d, join_literals(m.group(2)), line_of(m.start())))
    for name, d in wrappers.items():
        for m in re.finditer(r'(?<![\w.>:])' + re.escape(name) + r'\(' + LITS + r'\s*\)', src):
            found.append(("D", d, join_literals(m.group(1)), line_of(m.start())))
    # A text joined at run time is none of its parts; _() is followed in table_lookups().
    for call, index in [(r'\bDGetText\(', 1)] + [(r'(?<![\w.>:])' + re.escape(n) + r'\(', 0) for n in wrappers]:
        for m in re.finditer(call, src):
            args = split_args(balanced(src, m.end() - 1, "(", ")")[1:-1])
            if index < len(args) and joined(args[index]):
                found.append(("joined", None, args[index], line_of(m.start())))

    form_patterns = [
        r'\bSetCaption\(' + LITS + r'\s*\)',
        r'\.Hint\s*=' + LITS + r'\s*;',
        r'\bAddPage\(' + LITS + r'\s*[,)]',
        r'\.Create\(\s*\*this\s*,' + LITS + r'\s*,',
        r'\{\s*&\w+\s*,' + LITS + r'\s*\}',
    ]
    if re.search(r'\bFormCreate\b', src):
        for p in form_patterns:
            for m in re.finditer(p, src):
                text = join_literals(m.group(1))
                found.append(("F", form_domain, text, line_of(m.start())))
    # A control text that shared code gives to Create(form, L"...") is looked up in the domain of
    # whichever form it lands on, which need not know it: such code translates the text itself.
    for m in re.finditer(r'\.Create\(\s*(?!\*this\b)\w+\s*,' + LITS + r'\s*,', src):
        found.append(("raw", None, join_literals(m.group(1)), line_of(m.start())))
    # Column captions and the items of lists are shown as given: a literal there is never translated.
    # (A radio group's items are buttons of the form, translated with it.)
    for m in re.finditer(r'\bAddColumn\(' + LITS + r'\s*,', src):
        found.append(("raw", None, join_literals(m.group(1)), line_of(m.start())))
    for m in re.finditer(r'\b(\w+)\.SetItems\(\{([^}]*)\}', src):
        for lit in re.finditer(LIT, m.group(2)):
            before = m.group(2)[:lit.start()]
            if before.count("(") != before.count(")") or before.rstrip()[-1:] not in ("", ","):
                continue  # inside a call such as _(L"...")
            text = unescape(lit.group(1))
            if m.group(1).startswith("rg"):
                if re.search(r'\bFormCreate\b', src):
                    found.append(("F", form_domain, text, line_of(m.start())))
            else:
                found.append(("raw", None, text, line_of(m.start())))
    return [f for f in found if f[2].strip() and re.search(r"[A-Za-z]", f[2])]


IDENT = r'[A-Za-z_]\w*'
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "static_cast", "const_cast"}


def balanced(src, start, open_ch, close_ch):
    """The text from src[start] (an open_ch) to its matching close_ch, both included."""
    depth = 0
    for i in range(start, len(src)):
        if src[i] == '"':
            j = i + 1
            while j < len(src) and src[j] != '"':
                j += 2 if src[j] == "\\" else 1
            continue
        if src[i] == open_ch:
            depth += 1
        elif src[i] == close_ch:
            depth -= 1
            if depth == 0:
                return src[start:i + 1]
    return src[start:]


def split_args(args):
    """The top-level arguments of a call's argument text (without its parentheses)."""
    out, depth, cur, i = [], 0, "", 0
    while i < len(args):
        c = args[i]
        if c == '"':
            j = i + 1
            while j < len(args) and args[j] != '"':
                j += 2 if args[j] == "\\" else 1
            cur += args[i:j + 1]
            i = j + 1
            continue
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        if c == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    if cur.strip():
        out.append(cur)
    return [a.strip() for a in out]


FUNCTION_HEADER = re.compile(r'^[ \t]*(?!(?:return|if|for|while|switch|else|case|throw|do)\b)[\w:<>~*&, \t\[\]]*?\b\w+\s*'
                             r'\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?::[^;{]*)?\{', re.M)


def function_start(src, pos):
    """Where the function around pos begins: the last function header before it."""
    starts = [m.start() for m in FUNCTION_HEADER.finditer(src[:pos])]
    return starts[-1] if starts else 0


class Sources:
    """Every unit's source (comments stripped), the named constants of all of them, and the functions
    whose parameters reach _()."""

    def __init__(self, root):
        self.units = {}
        for dirpath, _, files in os.walk(root):
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    path = os.path.join(dirpath, f)
                    with open(path, encoding="utf-8") as fh:
                        self.units[os.path.relpath(path, root)] = strip_comments(fh.read())
        self.consts = {}
        for src in self.units.values():
            for m in re.finditer(r'\b((?:k|rs)\w+)\s*(?:\[\])?\s*=\s*' + LIT, src):
                self.consts.setdefault(m.group(1), unescape(m.group(2)))

    def calls(self, func, index):
        """(unit, position, argument) of every call of func that passes something at index."""
        for rel, src in self.units.items():
            for m in re.finditer(r'(?<![\w])' + re.escape(func) + r'\s*\(', src):
                args = split_args(balanced(src, m.end() - 1, "(", ")")[1:-1])
                if index < len(args) and not re.match(r'^[\w:<>&*\s]+\b' + IDENT + r'$', args[index]):
                    yield rel, m.start(), args[index]


def ternary_branches(expr):
    """The two values of a conditional expression at the top level, or None."""
    depth, q = 0, None
    plain = re.sub(LIT, lambda m: '"' + "_" * (len(m.group(0)) - 2) + '"', expr)
    for i, c in enumerate(plain):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c == "?" and q is None:
            q = i
        elif depth == 0 and c == ":" and q is not None and plain[i - 1] != ":" and plain[i + 1:i + 2] != ":":
            return [expr[q + 1:i], expr[i + 1:]]
    return None


def literals_in(text):
    return [unescape(m) for m in re.findall(LIT, text)]


def joined(expr):
    """Whether expr joins texts with + at run time (in either value of a ?:): the text it makes is none of its parts."""
    branches = ternary_branches(expr)
    if branches:
        return any(joined(b) for b in branches)
    plain = re.sub(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'', "''", expr)
    depth = 0
    for i, c in enumerate(plain):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                break  # the end of the expression
        elif depth == 0 and c == "+" and "+" not in plain[i - 1:i] + plain[i + 1:i + 2] and plain[:i].strip():
            return True
    return False


def follow(sources, rel, src, expr, pos, depth=0):
    """(texts, unit of the caller or None) pairs that expr at pos in src can hold; None when it cannot be followed."""
    expr = expr.strip()
    if joined(expr):
        return None
    lits = literals_in(expr)
    if lits and not re.search(r'(?<![\w.])' + IDENT + r'\s*\(', re.sub(LIT, '""', expr)):
        return [(lits, rel)]
    if depth > 6:
        return None
    branches = ternary_branches(expr)
    if branches:
        out = []
        for b in branches:
            sub = follow(sources, rel, src, b, pos, depth + 1)
            if sub is None:
                return None
            out += sub
        return out
    m = re.match(r'^(?:\*\s*)?(' + IDENT + r')(?:\s*(?:\.|->)\s*\w+)?(\s*\(|\s*\[)?', expr)
    if not m:
        return None
    name, call = m.group(1), (m.group(2) or "").strip()
    if name in sources.consts and call != "(":
        return [([sources.consts[name]], rel)]
    if call == "(":
        return returns_of(sources, rel, src, name, depth)
    fstart = function_start(src, pos)
    body = src[fstart:pos]
    found = []
    # for (auto x : table) / for (auto x : {L"...", ...})
    for fm in list(re.finditer(r'\bfor\s*\([^:;]*\b' + re.escape(name) + r'\s*:\s*', body))[-1:]:
        rest = body[fm.end():]
        if rest.startswith("{"):
            found.append((literals_in(balanced(rest, 0, "{", "}")), rel))
        else:
            sub = follow(sources, rel, src, re.match(r'[\w:.]+', rest).group(0), fstart + fm.end(), depth + 1)
            if sub is None:
                return None
            found += sub
    if re.search(r'(?<![\w.>])' + re.escape(name) + r'\s*\+=', body):
        return None  # joined in place
    # name = ...; name{...}; name[] = {...} in the function, then in the unit
    for scope, base in ((body, fstart), (src, 0)):
        for am in re.finditer(r'(?<![\w.>])' + re.escape(name) + r'\s*(?:\[\s*\w*\s*\])?\s*(=(?!=)|\{)', scope):
            if am.group(1) == "{":
                found.append((literals_in(balanced(scope, am.end() - 1, "{", "}")), rel))
                continue
            stmt = scope[am.end():]
            stmt = balanced(stmt, 0, "{", "}") if stmt.lstrip().startswith("{") else re.split(r'[;)]\s*(?:\n|$)|;', stmt, 1)[0]
            sub = follow(sources, rel, src, stmt.strip().lstrip("{"), base + am.start(), depth + 1)
            if sub is None:
                return None
            found += sub
        if found:
            return found
    # A parameter of the function: what its callers pass.
    open_paren = src.index("(", fstart)
    header = src[fstart:open_paren] + balanced(src, open_paren, "(", ")")
    hm = re.match(r'[^(]*?(' + IDENT + r')\s*\(', header)
    params = split_args(header[header.index("(") + 1:-1])
    for i, p in enumerate(params):
        if re.search(r'\b' + re.escape(name) + r'\s*(=.*)?$', p) and hm:
            func = hm.group(1)
            out = []
            for crel, cpos, arg in sources.calls(func, i):
                sub = follow(sources, crel, sources.units[crel], arg, cpos, depth + 1)
                if sub is None:
                    return None
                out += sub
            return out
    return None


def returns_of(sources, rel, src, func, depth):
    """What a function of the unit returns, followed to its literals."""
    m = re.search(r'^[^\n;=]*\b' + re.escape(func) + r'\s*\([^;{]*\)\s*(?:const\s*)?(?:noexcept\s*)?\{', src, re.M)
    if not m:
        return None
    body = balanced(src, m.end() - 1, "{", "}")
    base = m.end() - 1
    found = []
    for r in re.finditer(r'\breturn\b([^;]*);', body):
        value = r.group(1).strip()
        if value in ("", "nullptr", "0", "{}"):
            continue
        if value.startswith("{"):
            found.append((literals_in(value), rel))
            continue
        sub = follow(sources, rel, src, value, base + r.start(), depth + 1)
        if sub is None:
            return None
        found += sub
    return found


def table_lookups(sources, rel, src):
    """(texts, caller unit, line) for every _() whose argument is not a literal; texts None when it cannot be followed."""
    out = []
    for m in re.finditer(r'(?<![\w.>:])_\(', src):
        arg = balanced(src, m.end() - 1, "(", ")")[1:-1]
        if re.fullmatch(LITS, arg) or not arg.strip():
            continue
        if "msgid" in arg and rel.startswith("winui" + os.sep + "Translate"):
            continue
        line = src.count("\n", 0, m.start()) + 1
        found = follow(sources, rel, src, arg, m.start())
        if found is None:
            out.append((None, rel, line, arg))
        else:
            for texts, caller in found:
                out.append((texts, caller, line, arg))
    return out


def unit_texts(src, expr, depth=0):
    """The literals expr names within its unit: its own, those of the unit's braced tables it names, and
    those in the bodies of the unit's functions it calls; None when it names none of these."""
    texts = literals_in(expr)
    known = bool(texts)
    if depth > 4:
        return texts if known else None
    for m in re.finditer(r'(?<![\w.>:])(' + IDENT + r')\s*(\()?', re.sub(LIT, '""', expr)):
        name, call = m.group(1), m.group(2)
        if name in KEYWORDS:
            continue
        if call:
            fm = re.search(r'^[^\n;=]*\b' + re.escape(name) + r'\s*\([^;{]*\)\s*(?:const\s*)?\{', src, re.M)
            if fm:
                sub = unit_texts(src, balanced(src, fm.end() - 1, "{", "}")[1:-1], depth + 1)
                if sub is not None:
                    texts += sub
                    known = True
            continue
        tm = re.search(r'(?<![\w.>])' + re.escape(name) + r'\s*(?:\[\s*\w*\s*\])?\s*(?:=\s*)?\{', src)
        if tm:
            texts += literals_in(balanced(src, tm.end() - 1, "{", "}"))
            known = True
    return texts if known else None


def struct_fields(src):
    """struct name -> its fields in order."""
    out = {}
    for m in re.finditer(r'\bstruct\s+(\w+)\s*\{', src):
        fields = []
        for decl in balanced(src, m.end() - 1, "{", "}")[1:-1].split(";"):
            if "(" in decl:
                continue
            for part in split_args(decl):
                fm = re.search(r'(\w+)\s*(?:\[[^\]]*\])?\s*(?:=.*|\{.*\})?$', part, re.S)
                if fm:
                    fields.append(fm.group(1))
        out[m.group(1)] = fields
    return out


def field_texts(src, field):
    """The texts the rows of the unit's tables of records give field; None when a row's value cannot be
    followed, or no table has the field."""
    found = None
    for struct, fields in struct_fields(src).items():
        if field not in fields:
            continue
        index = fields.index(field)
        for tm in re.finditer(r'\b' + re.escape(struct) + r'\s*>?\s*\w+\s*(?:\[\s*\w*\s*\])?\s*=?\s*\{', src):
            for row in split_args(balanced(src, tm.end() - 1, "{", "}")[1:-1]):
                if not row.startswith("{"):
                    return None
                values = split_args(row[1:-1])
                named = [v for v in values if re.match(r'\.\w+\s*=', v)]
                if named:
                    value = next((re.sub(r'^\.\w+\s*=', "", v) for v in named
                                  if re.match(r'\.' + re.escape(field) + r'\s*=', v)), None)
                else:
                    value = values[index] if index < len(values) else None
                if value is None:
                    continue
                sub = unit_texts(src, value)
                if sub is None:
                    return None
                found = (found or []) + sub
    return found


def form_table_lookups(sources, rel, src):
    """(texts, line, argument) for each radio group's items and each page caption a form unit gives
    through a name; texts None when they cannot be followed."""
    decls = src + sources.units.get(os.path.splitext(rel)[0] + ".h", "")
    groups = set(re.findall(r'\bTRadioGroup\s*[&*]?\s*(\w+)', decls))
    out = []
    calls = [(m, m.group(2)) for m in re.finditer(r'\b(\w+)(?:\[[^\]]*\])?\s*\.\s*(SetItems|AddPage)\s*\(', src)
             if m.group(2) == "AddPage" or m.group(1).startswith("rg") or m.group(1) in groups]
    for m, what in calls:
        args = split_args(balanced(src, m.end() - 1, "(", ")")[1:-1])
        arg = args[0] if args else ""
        if not arg or arg.startswith("{") or re.fullmatch(LITS, arg):
            continue  # literals: read by lookups()
        line = src.count("\n", 0, m.start()) + 1
        fm = re.fullmatch(r'(?:\*\s*)?' + IDENT + r'\s*(?:\.|->)\s*(' + IDENT + r')', arg)
        texts = field_texts(src, fm.group(1)) if fm else unit_texts(src, arg)
        if texts is None and not fm:
            found = follow(sources, rel, src, arg, m.start())
            if found is not None:
                texts = [t for ts, _ in found for t in ts]
        out.append((texts, line, arg))
    return out


def programs_of_units(root):
    """unit path without extension (relative to src) -> programs whose code includes it."""
    includes = {}
    for dirpath, _, files in os.walk(root):
        for f in files:
            if f.endswith((".cpp", ".h")):
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as fh:
                    includes[rel] = re.findall(r'#include\s+"([^"]+)"', fh.read())
    users = {}
    for prog, (folder, _) in PROGRAMS.items():
        todo = [r for r in includes if r.startswith(folder + os.sep)]
        seen = set(todo)
        while todo:
            r = todo.pop()
            for inc in includes.get(r, []):
                for dep in (inc, os.path.splitext(inc)[0] + ".cpp"):
                    if dep in includes and dep not in seen:
                        seen.add(dep)
                        todo.append(dep)
        for r in seen:
            users.setdefault(os.path.splitext(r)[0], set()).add(prog)
    return users


def main():
    src_dir = sys.argv[1]
    lang = sys.argv[2] if len(sys.argv) > 2 else "de"
    locale = os.path.join(src_dir, "locale", lang)
    cats = {os.path.splitext(f)[0]: read_po(os.path.join(locale, f))
            for f in os.listdir(locale) if f.endswith(".po")}

    def has(domain, text):
        return bool(cats.get(domain, {}).get(text))

    missing = []
    root = os.path.join(src_dir, "src")
    users = programs_of_units(root)
    for dirpath, _, files in os.walk(root):
        for f in sorted(files):
            if not f.endswith(".cpp"):
                continue
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, root)
            programs = sorted(users.get(os.path.splitext(rel)[0], ()))
            with open(path, encoding="utf-8") as fh:
                src = strip_comments(fh.read())
            for kind, domain, text, line in lookups(src):
                if kind in ("raw", "joined"):
                    why = "no translation call" if kind == "raw" else "a text the check cannot follow"
                    missing.append((rel, line, why, text))
                    continue
                if kind in ("D",) or (kind == "F" and domain):
                    if not has(domain, text):
                        missing.append((rel, line, domain, text))
                    continue
                for prog in programs:
                    doms = [prog] + (PROGRAMS[prog][1] if kind == "_" else [])
                    if not any(has(d, text) for d in doms):
                        missing.append((rel, line, "/".join(doms), text))
    def need(rel, line, arg, texts, domain_lists):
        if texts is None:
            missing.append((rel, line, "a text the check cannot follow", arg))
            return
        for text in texts:
            if not text.strip() or not re.search(r"[A-Za-z]", text):
                continue
            for doms in domain_lists:
                if not any(has(d, text) for d in doms):
                    missing.append((rel, line, "/".join(doms), text))

    sources = Sources(root)
    for rel, src in sorted(sources.units.items()):
        if not rel.endswith(".cpp") and not rel.endswith(".h"):
            continue
        for texts, caller, line, arg in table_lookups(sources, rel, src):
            progs = sorted(users.get(os.path.splitext(caller)[0], ()))
            need(rel, line, arg, texts, [[prog] + PROGRAMS[prog][1] for prog in progs])
        if rel.endswith(".cpp") and re.search(r'\bFormCreate\b', src):
            domain = form_domain_of(src)
            progs = sorted(users.get(os.path.splitext(rel)[0], ()))
            for texts, line, arg in form_table_lookups(sources, rel, src):
                need(rel, line, arg, texts, [[domain]] if domain else [[prog] for prog in progs])
    seen = set()
    for rel, line, dom, text in missing:
        key = (rel, dom, text)
        if key in seen:
            continue
        seen.add(key)
        where = dom if dom in ("no translation call", "a text the check cannot follow") else f"no {lang} entry in {dom}"
        print(f"src/{rel}:{line}: {where}: {text!r}")
    if missing:
        print(f"{len(seen)} texts without a {lang} translation", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
