#!/usr/bin/env python3
"""Checks that the developers' notes name only what is there: README.md from its
"## For developers" on, and every docs/*.md, of the work tree TREE (by default the one
this file is in). Run by tests/harness/docs.bats, in the harness leg.

Usage: check_docs.py [TREE]
Prints "PAGE:LINE: NAME: WHY" for each fault; exit 0 when there is none, 1 when there
are, 2 when the tree cannot be read.

What a page names: its backquoted spans and indented code blocks, word by word, and, in
its prose too, every docs/PAGE.md and AFK_ word.
- A path (a word with a "/", or one ending in a file extension such as .sh, .log, .xml)
  must be in the tree: a file that git lists (tracked, or new and not ignored), a folder
  of one, a glob matching one, or a bare file or folder name ending one. Else, unless it
  is in a folder of the tree (scripts/, tests/...: those are never written), it must be
  written by the code (below). Outside the check: absolute paths (the machine's:
  /var/cache/quolmar-afk, /usr/lib/wine), ~/ and $VAR/ paths (a user's), URLs, and a
  bare extension (".log").
- An AFK_ variable must be used by the code.
- A table of legs (one whose first column is headed "leg") must name every leg of
  tests/legs/legs.txt, once, and nothing else; a span that lists three legs or more must
  list only legs, either all of them or those of one kind of kernel (legs.txt's kernel
  column); "LEG+LEG" must join legs. The legs, and what the code names for each, come
  from the legs' own library, scripts/lib/legs.sh.

"The code" is every text file of the tree but these pages, this file and the harness's
tests (tests/harness/*.bats, whose stand-ins write what only they write), less its
whole-line comments and Python docstrings, which are notes as these pages are. A path is
written by the code when the code holds it, or a pattern of it, in which a shell
expansion ($x, ${x}, $(...)), a CMake ${x} or a Python %s stands for:
- a placeholder of the page's (an upper-case word: PLACEHOLDERS), so that
  build/ctest-LEG.log is build/ctest-$leg.log;
- the folder the path starts in ($repo/build/..., $dir/build.log);
- a word the code spells out somewhere, whole (build/kept-$name.log gives
  build/kept-vm.log);
but never a leg's name: what the code names for each leg is what scripts/lib/legs.sh
gives it (leg_log, and its report, $results_dir/LEG.xml), so that build/leg-fuzz.log,
which no leg writes, is not taken for build/leg-$leg.log. A pattern that spells out
fewer than three letters or digits but its extension ("$dir/$name", "$x.txt") stands
only for a page's name with a placeholder. A shell variable assigned a single value is
read as that value (results_dir=build/results); ${x:-DEFAULT} as its default; ${x%SUFFIX}
as that value less the suffix; "cd DIR && ... >NAME" writes DIR/NAME; and CMake's
add_executable(NAME) writes NAME and NAME.exe in its build tree (CMAKE_RUNTIME_OUTPUT_DIRECTORY).

So the check catches a name that no code could write, and a leg's name where no leg
gets it; a wrong name made only of the code's own words, in a shape the code writes
(build/kept-session.log), passes.
"""
import os
import re
import subprocess
import sys

# The placeholders the pages write for the variable parts of a name.
PLACEHOLDERS = {"LEG", "NAME", "TREE", "KEY", "BUILD", "N"}
EXTENSIONS = ("sh", "md", "txt", "xml", "log", "json", "py", "bats", "bash", "cpp", "h",
              "lock", "flock", "path", "env", "exe", "zip", "png", "bmp", "tar", "cmake")
ANY = "\0"     # an expansion in the code: any text
HOLE = "\1"    # a placeholder in a page's name
SEPARATORS = "-_./+"


class TreeError(Exception):
    pass


def tree_files(tree):
    try:
        out = subprocess.run(["git", "-C", tree, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        raise TreeError("git ls-files in %s: %s" % (tree, getattr(e, "stderr", b"").decode() or e))
    files = sorted(f for f in out.decode().split("\0") if f and os.path.isfile(os.path.join(tree, f)))
    if not files:
        raise TreeError("no files in %s" % tree)
    return files


def the_legs(tree):
    """The legs, each with its kernel and the names the legs' library gives it."""
    script = r'''
set -eu
. scripts/lib/legs.sh
for leg in "${all_legs[@]}"; do
  log=$(leg_log "$leg")
  printf '%s %s %s %s\n' "$leg" "${leg_kernel[$leg]}" "$results_dir/$leg.xml" "$log"
done
'''
    try:
        out = subprocess.run(["bash", "-c", script], cwd=tree, capture_output=True, check=True,
                             text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        raise TreeError("the legs could not be read (scripts/lib/legs.sh): %s" % getattr(e, "stderr", e))
    legs, names = {}, set()
    for row in out.splitlines():
        leg, kernel, *written = row.split()
        legs[leg] = kernel
        names.update(written)
    if not legs:
        raise TreeError("no legs in tests/legs/legs.txt")
    return legs, names


# ---- the code, as patterns

def assignments(text):
    """name -> the set of values a shell text assigns it."""
    found = {}
    for m in re.finditer(r'(?:^|[\s;(])(?:local |export |readonly )?([A-Za-z_][A-Za-z0-9_]*)='
                         r'("(?:[^"\\]|\\.)*"|\'[^\']*\'|[^\s;)]*)', text, re.M):
        value = m.group(2)
        if value[:1] in "\"'":
            value = value[1:-1]
        found.setdefault(m.group(1), set()).add(value)
    return found


class Expander:
    """Turns a line of code into a pattern: each expansion its value where one is known,
    else ANY."""

    def __init__(self, own, shared):
        self.own, self.shared = own, shared

    def value(self, name, depth):
        for table in (self.own, self.shared):
            values = table.get(name)
            if values is not None:
                return self.expand(next(iter(values)), depth + 1) if len(values) == 1 and depth < 4 else ANY
        return ANY

    def braces(self, inner, depth):
        m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)(?:(:?-)(.*)|(%%?)(.*)|(.*))", inner, re.S)
        if not m:
            return ANY
        name = m.group(1)
        if m.group(2):                      # ${x:-DEFAULT}
            return m.group(3) or ANY
        if m.group(4):                      # ${x%SUFFIX}
            value, suffix = self.value(name, depth), m.group(5)
            if suffix and not re.search(r"[*?\[]", suffix) and value.endswith(suffix):
                return value[:-len(suffix)]
            return ANY
        if m.group(6):                      # ${x:+ALT}, ${x#P}, ${x[@]}, ${x/P/R}...
            return ANY
        return self.value(name, depth)

    def expand(self, line, depth=0):
        if "$" not in line and "%" not in line:
            return line
        line = SIMPLE.sub(lambda m: self.value(m.group(1), depth), line)
        line = SPECIAL.sub(ANY, line)
        before = None
        while before != line:
            before = line
            line = COMMAND.sub(ANY, line)
            line = BRACES.sub(lambda m: self.braces(m.group(1), depth), line)
        return line


SIMPLE = re.compile(r"\$([A-Za-z_][A-Za-z0-9_]*)")
SPECIAL = re.compile(r"\$[0-9@*#?!$-]|%[sdq]|\$\{\}")
COMMAND = re.compile(r"\$\(([^()]*)\)")
BRACES = re.compile(r"\$\{([^{}]*)\}")
TOKEN = re.compile(r"[A-Za-z0-9_.\-/+*\0]+")
WORD = re.compile(r"[A-Za-z0-9_.\-+]+")
AFK = re.compile(r"(?<![A-Za-z0-9_])AFK_[A-Z0-9_]*[A-Z0-9](?![A-Za-z0-9_])")
CD = re.compile(r"\bcd (\S+) &&")
EXECUTABLE = re.compile(r"\badd_executable\((\w+)")
COMMENT = re.compile(r"\s*(#|//)")
DOCSTRING = re.compile(r'^\s*"""(.|\n)*?"""', re.M)


def code_tokens(tree, files):
    """Every name-like token of the code, its expansions as ANY; every word of it; every
    AFK_ variable it uses."""
    texts = {}
    for f in files:
        try:
            with open(os.path.join(tree, f), encoding="utf-8") as fh:
                text = fh.read()
        except UnicodeDecodeError:
            continue
        if f.endswith(".py"):
            text = DOCSTRING.sub("", text)
        texts[f] = [line for line in text.splitlines() if not COMMENT.match(line)]
    shared = {}
    own = {}
    for f, lines in texts.items():
        own[f] = assignments("\n".join(lines))
        for name, values in own[f].items():
            shared.setdefault(name, set()).update(values)
    tokens, words, variables = set(), set(), set()
    for f, lines in texts.items():
        expander = Expander(own[f], shared)
        for line in lines:
            variables.update(AFK.findall(line))
            line = expander.expand(line)
            found = TOKEN.findall(line)
            tokens.update(found)
            words.update(WORD.findall(line))
            # (cd DIR && ... >NAME): NAME is DIR/NAME.
            cd = CD.search(line) if "cd " in line else None
            if cd:
                tokens.update(cd.group(1).strip("\"'") + "/" + token for token in TOKEN.findall(line[cd.end():])
                              if not token.startswith(("/", "-", ANY)))
            # CMake's add_executable(NAME) writes NAME (NAME.exe for Windows) in the build
            # tree's own folder (CMAKE_RUNTIME_OUTPUT_DIRECTORY).
            if "add_executable" in line:
                for target in EXECUTABLE.findall(line):
                    tokens.update((ANY + "/" + target, ANY + "/" + target + ".exe"))
    return tokens, words, variables


def subpaths(path):
    """Each run of whole components of path."""
    parts = path.split("/")
    for i in range(len(parts)):
        for j in range(i + 1, len(parts) + 1):
            sub = "/".join(parts[i:j])
            if sub:
                yield sub


# ---- the pages

def page_lines(text, start):
    """(line number, kind, text) of each piece of a page from line start: "span" for a
    backquoted span (which may go on to the next line), "block" for a line of an indented
    code block (its "# ..." note is prose), "prose" for the rest."""
    lines = text.split("\n")
    pieces, prose, block = [], [], False
    for i in range(start, len(lines)):
        line = lines[i]
        # A block starts after a blank line; a list item's indented lines are no block.
        block = line.startswith("    ") and (block or (lines[i - 1].strip() == "" and
                                                      not re.match(r"\s*([-*]|\d+\.) ", line)))
        if block:
            code, _, note = line.partition(" #")
            pieces += [(i + 1, "block", code), (i + 1, "prose", note)]
            line = ""
        prose.append(line)
    joined = "\n".join(prose)
    for m in re.finditer(r"`([^`]+)`", joined):
        pieces.append((start + joined.count("\n", 0, m.start()) + 1, "span", m.group(1)))
    outside = re.sub(r"`[^`]+`", lambda m: re.sub(r"[^\n]", " ", m.group()), joined)
    pieces += [(start + n + 1, "prose", line) for n, line in enumerate(outside.split("\n"))]
    return sorted(pieces, key=lambda p: p[0])


def names_in(kind, text):
    """("path"|"var", name) of each name in a piece of a page."""
    if kind == "prose":
        for m in re.finditer(r"(?<![\w/.])docs/[\w.-]+\.md", text):
            yield "path", m.group()
        for m in re.finditer(r"(?<![\w$])AFK_[A-Z0-9_]*[A-Z0-9]", text):
            yield "var", m.group()
        return
    for word in text.split():
        word = word.strip("()[],;:\"'")
        var = re.match(r"\$?\{?(AFK_[A-Z0-9_]*[A-Z0-9])", word)
        if var:
            yield "var", var.group(1)
        elif re.fullmatch(r"\.[a-z]+", word) or word.startswith(("/", "~", "$", "http", "-")) or "://" in word:
            continue
        elif "/" in word or re.search(r"\.(%s)$" % "|".join(EXTENSIONS), word):
            yield "path", word


class Checker:
    def __init__(self, tree):
        self.tree = tree
        files = tree_files(tree)
        self.pages = ["README.md"] + [f for f in files if re.fullmatch(r"docs/[^/]+\.md", f)]
        this = os.path.relpath(os.path.abspath(__file__), os.path.abspath(tree))
        code = [f for f in files if f not in self.pages and f != this and
                not re.fullmatch(r"tests/harness/.*\.bats", f)]
        self.legs, self.leg_names = the_legs(tree)
        tokens, self.words, self.variables = code_tokens(tree, code)
        self.there = set()
        for f in files:
            self.there.update(subpaths(f))
        self.files = files
        # What is in a folder of the tree (scripts/, tests/...) is the tree's, never written.
        self.top = {f.split("/")[0] for f in files if "/" in f}
        # A pattern that spells out nothing of a name but its extension ("$dir/$name",
        # "$log.txt") is only taken for a name that has a placeholder too.
        self.literal, patterns = set(), {}
        for token in tokens:
            spelled = len(re.findall(r"[A-Za-z0-9]", re.sub(r"\.[a-z]+$", "", token.replace(ANY, "")))) >= 3
            for sub in subpaths(token):
                if ANY in sub or "*" in sub:
                    patterns[sub] = patterns.get(sub, False) or spelled
                else:
                    self.literal.add(sub)
        self.compiled = []
        for sub, spelled in patterns.items():
            parts = re.split(r"[\0*]+", sub)
            self.compiled.append((parts, max(parts, key=len), spelled))
        self.faults = []

    def fault(self, page, line, name, why):
        fault = "%s:%d: %s: %s" % (page, line, name, why)
        if fault not in self.faults:
            self.faults.append(fault)

    # -- paths

    def in_tree(self, name):
        if name in self.there:
            return True
        if "*" in name:
            rx = re.compile("(.*/)?" + ".*".join(re.escape(p) for p in name.split("*")) + "(/.*)?")
            return any(rx.fullmatch(f) for f in self.files)
        return False

    def group_ok(self, group, leading, folder):
        """Whether an expansion of the code may stand for group, a part of a name: a
        placeholder, the folder the name starts in, or a word the code spells out whole,
        but never a leg's name."""
        if group == "" or (leading and folder):
            return True
        for part in group.split(HOLE):
            part = part.strip(SEPARATORS)
            if part and (part not in self.words or part in self.legs):
                return False
        return True

    def fits(self, parts, name):
        """Whether name is the pattern parts[0] ANY parts[1] ... ANY parts[-1], each ANY
        standing for what group_ok allows."""
        if len(parts) == 1:
            return name == parts[0]
        if not name.startswith(parts[0]):
            return False

        def rest(k, at):
            part, last = parts[k], k == len(parts) - 1
            if last:
                ends = [len(name) - len(part)] if name.endswith(part) and len(name) - len(part) >= at else []
            else:
                ends = [i for i in range(at, len(name) - len(part) + 1) if name.startswith(part, i)]
            for i in ends:
                leading = k == 1 and parts[0] == ""
                if self.group_ok(name[at:i], leading, name[i:i + 1] == "/") and \
                        (last or rest(k + 1, i + len(part))):
                    return True
            return False
        return rest(1, len(parts[0]))

    def made(self, name):
        """Whether a pattern of the code makes name."""
        for parts, longest, spelled in self.compiled:
            if (spelled or HOLE in name) and longest in name and self.fits(parts, name):
                return True
        return False

    def written(self, name):
        if name in self.literal or name in self.leg_names:
            return True
        hole = name.replace("…", HOLE).replace("*", HOLE)
        hole = re.sub(r"(?<![A-Za-z0-9])([A-Z][A-Z0-9_]*)(?![a-z0-9])",
                      lambda m: HOLE if m.group(1) in PLACEHOLDERS else m.group(1), hole)
        return self.made(hole)

    def check_path(self, page, line, word):
        name = re.sub(r"^(\./|\.\./)+", "", word).rstrip("/")
        if not name or self.in_tree(name):
            return
        if name.split("/")[0] in self.top:
            self.fault(page, line, word, "not in the tree")
        elif not self.written(name):
            self.fault(page, line, word, "neither in the tree nor written by the code")

    def check_var(self, page, line, name):
        if name not in self.variables:
            self.fault(page, line, name, "no code uses it")

    # -- legs

    def machines(self):
        """The sets of legs a machine has: every leg but those of the other kernel."""
        kernels = set(self.legs.values()) - {"any"}
        return [frozenset(l for l, k in self.legs.items() if k in ("any", kernel)) for kernel in kernels]

    def check_list(self, page, line, span):
        words = [w.strip(",") for w in span.split()]
        for word in words:
            if "+" in word and any(p in self.legs for p in word.split("+")):
                for p in word.split("+"):
                    if p not in self.legs:
                        self.fault(page, line, p, "not a leg of tests/legs/legs.txt (in %s)" % word)
        legs = sum(w in self.legs for w in words)
        if legs < 3 or legs < len(words) - 1:
            return
        for word in words:
            if word not in self.legs:
                self.fault(page, line, word, "not a leg of tests/legs/legs.txt")
        listed = frozenset(words)
        if listed != frozenset(self.legs) and listed not in self.machines():
            self.fault(page, line, span, "neither every leg of tests/legs/legs.txt nor a machine's "
                       "(its kernel column): " + " | ".join(" ".join(sorted(m)) for m in self.machines()))

    def check_tables(self, page, lines, start):
        """Each table of legs: its first column's names, a row each."""
        i = start
        while i < len(lines):
            header, i = i, i + 1
            if not re.match(r"\|\s*leg\s*\|", lines[header], re.I):
                continue
            seen = set()
            for i in range(header + 2, len(lines) + 1):
                if i == len(lines) or not lines[i].startswith("|"):
                    break
                for leg in re.findall(r"`([^`]+)`", lines[i].strip("|").split("|")[0]):
                    if leg not in self.legs:
                        self.fault(page, i + 1, leg, "not a leg of tests/legs/legs.txt")
                    elif leg in seen:
                        self.fault(page, i + 1, leg, "named twice in the table of legs")
                    seen.add(leg)
            for leg in self.legs:
                if leg not in seen:
                    self.fault(page, header + 1, leg, "a leg of tests/legs/legs.txt that this table of legs lacks")

    def check(self):
        for page in self.pages:
            with open(os.path.join(self.tree, page), encoding="utf-8") as fh:
                text = fh.read()
            lines = text.split("\n")
            start = 0
            if page == "README.md":
                start = next((i for i, l in enumerate(lines) if l.startswith("## For developers")), None)
                if start is None:
                    self.fault(page, 1, "## For developers", "no such heading: the developers' part is not found")
                    continue
            for line, kind, piece in page_lines(text, start):
                for what, name in names_in(kind, piece):
                    (self.check_var if what == "var" else self.check_path)(page, line, name)
                if kind == "span":
                    self.check_list(page, line, piece)
            self.check_tables(page, lines, start)
        return self.faults


def main(argv):
    if len(argv) > 2:
        print("usage: check_docs.py [TREE]", file=sys.stderr)
        return 2
    tree = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    try:
        faults = Checker(tree).check()
    except TreeError as e:
        print("check_docs: %s" % e, file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
