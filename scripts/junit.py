#!/usr/bin/env python3
"""The results of a run, from the JUnit reports its runners write (CTest's --output-junit,
bats' junit report formatter, GoogleTest's --gtest_output=xml): their own record of each
test, not the summary they print for people.

Usage:
  junit.py count REPORT...       prints "PASSED FAILED SKIPPED", the totals of the REPORTs
  junit.py tell [--merge OUT] NAME REPORT...
                                 prints, a line for each NAME and its REPORT, the same of the
                                 REPORT, then the line that tells
                                 NAME's result: "NAME: P of T passed" (", S skipped"; and
                                 the run's own failures after a ";"), or, when only the
                                 run's own results are there, "NAME: passed" or
                                 "NAME: FAILED, WHY"; for a REPORT that cannot be read,
                                 "0 1 0 NAME: FAILED, its report could not be read" (and
                                 the exit status 2); then a last line, what count prints
                                 of them all (one that cannot be read: 1 failed). With
                                 --merge, writes OUT in the same reading, as merge does of
                                 the REPORTs, unless one cannot be read
  junit.py cases REPORT FOLDER NAME STATUS
                                 puts in CTest's REPORT the test cases that the GoogleTest
                                 programs its tests ran reported (FOLDER/TEST.xml for the
                                 test TEST, tests/wine/run-in-wine.sh): each such test gives
                                 way to its program's suites, named "TEST/SUITE", and stays
                                 only when it failed though no case of them did (the
                                 program crashed at its end, was stopped, or its report
                                 cannot be read: a failure then); a FOLDER that is not
                                 there holds none. Then adds, as merge's "fail:NAME: WHY"
                                 does, a failure of the run's own: WHY "ran no test" when
                                 REPORT holds no test, or "exit status STATUS, though no
                                 test failed" when its runner (the leg NAME's) exited with
                                 STATUS, not 0, and no test failed
  junit.py merge OUT ITEM...     writes OUT, one report holding every ITEM: a REPORT's test
                                 suites, or "pass:NAME" or "fail:NAME", a result of the run's
                                 own (a leg told by its exit status, one not run, a failure
                                 no test accounts for), as a test case of a suite "run"

A test passed when it ran and has no <failure> or <error>. A test that did not run failed:
CTest writes one whose fixture failed, or that it never reached, as <skipped> in a test case
of status "notrun". Only a test that skipped itself is skipped: bats' `skip` (its <skipped>
holds the reason, in a test case with no status), CTest's SKIP_RETURN_CODE and
SKIP_REGULAR_EXPRESSION. GoogleTest says of each case whether it ran ("status") and how it
ended ("result"): a case that skipped itself (GTEST_SKIP) or was disabled (DISABLED_) is
skipped.
Exit: 0; 2 when a REPORT is missing or is no JUnit report (said on stderr), OUT could not be
written, or on a bad ITEM.
"""
import os
import sys
import xml.etree.ElementTree as ET

# What CTest writes in <skipped message=...> for a test that skipped itself.
CTEST_SELF_SKIPS = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION")
# What GoogleTest writes in result="..." of a case that skipped itself, or was disabled.
GTEST_SKIPS = ("skipped", "suppressed")


class BadReport(Exception):
    pass


def read(path):
    """The root of the JUnit report at path."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        raise BadReport("%s: %s" % (path, e))
    if root.tag not in ("testsuite", "testsuites"):
        raise BadReport("%s: no JUnit report (its root is <%s>)" % (path, root.tag))
    return root


def outcome(case):
    """'passed', 'failed' or 'skipped' for one <testcase>."""
    if case.find("failure") is not None or case.find("error") is not None:
        return "failed"
    status = case.get("status")
    result = case.get("result")
    if result is not None:  # GoogleTest's: "completed", "skipped" (GTEST_SKIP), "suppressed" (disabled)
        if result in GTEST_SKIPS or status == "notrun":
            return "skipped"
        return "passed" if (status, result) == ("run", "completed") else "failed"
    skipped = case.find("skipped")
    if skipped is not None:
        if status is None:  # bats writes no status: a skip is the test's own
            return "skipped"
        return "skipped" if skipped.get("message", "").startswith(CTEST_SELF_SKIPS) else "failed"
    # CTest says "run" of every test it ran and passed ("fail" comes with a <failure>).
    return "passed" if status in (None, "run") else "failed"


def count(paths):
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    for path in paths:
        for result, n in tally(read(path)).items():
            totals[result] += n
    return totals


def tell(name, root):
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    own_failures = []
    tests = 0
    for suite in suites(root):
        for case in suite.iter("testcase"):
            result = outcome(case)
            totals[result] += 1
            if suite.get("name") != "run":
                tests += 1
            elif result == "failed":
                own_failures.append(case.get("name", "").replace(name + ": ", "", 1))
    if tests == 0:
        line = "%s: FAILED, %s" % (name, "; ".join(own_failures)) if own_failures else "%s: passed" % name
    else:
        line = "%s: %d of %d passed" % (name, totals["passed"], sum(totals.values()))
        if totals["skipped"]:
            line += ", %d skipped" % totals["skipped"]
        if own_failures:
            line += "; " + "; ".join(own_failures)
    return totals, line


def tell_all(pairs, out):
    """Prints the line of each NAME, REPORT in pairs, then the totals, and writes out (when
    not None) as merge does, each REPORT read once. Returns the exit status."""
    status, roots, unread = 0, [], 0
    for name, path in zip(pairs[::2], pairs[1::2]):
        try:
            root = read(path)
        except BadReport as e:
            print("junit: %s" % e, file=sys.stderr)
            print(0, 1, 0, "%s: FAILED, its report could not be read" % name)
            status, unread = 2, unread + 1
            continue
        totals, line = tell(name, root)
        print(totals["passed"], totals["failed"], totals["skipped"], line)
        roots.append(root)
    merged = join(roots, [])
    if out is not None and not unread:
        try:
            ET.ElementTree(merged).write(out, encoding="UTF-8", xml_declaration=True)
        except OSError as e:
            print("junit: %s: %s" % (out, e), file=sys.stderr)
            status = 2
    # The totals of what out holds, and a failure for each report that could not be read.
    totals = tally(merged)
    print(totals["passed"], totals["failed"] + unread, totals["skipped"])
    return status


def suites(root):
    return [root] if root.tag == "testsuite" else list(root.iter("testsuite"))


def cases(path, folder, name, status):
    """Rewrites the CTest report at path with the GoogleTest reports in folder, and the
    failure of the run's own that no test accounts for."""
    root = read(path)
    rewritten = os.path.isdir(folder)
    if rewritten:
        root = programs_cases(root, folder)
    totals = tally(root)
    why = None
    if sum(totals.values()) == 0:  # a runner that found nothing to run passed nothing
        why = "ran no test"
    elif status != 0 and totals["failed"] == 0:
        why = "exit status %d, though no test failed" % status
    if why:
        root = join([root], ["fail:%s: %s" % (name, why)])
    if rewritten or why:
        ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def programs_cases(root, folder):
    """root, the GoogleTest programs' cases in place of the CTest tests that ran them."""
    merged = ET.Element("testsuites")
    programs = []
    for suite in suites(root):
        kept = ET.Element(suite.tag, suite.attrib)
        kept.text, kept.tail = suite.text, suite.tail
        for case in list(suite):
            name = case.get("name", "") if case.tag == "testcase" else ""
            own = os.path.join(folder, name + ".xml")
            if not name or "/" in name or not os.path.isfile(own):
                kept.append(case)
                continue
            try:
                found = suites(read(own))
            except BadReport as e:  # cut short: the program was stopped while writing it
                found = []
                if outcome(case) != "failed":
                    ET.SubElement(case, "failure", message="its GoogleTest report could not be read: %s" % e)
            for program_suite in found:
                program_suite.set("name", "%s/%s" % (name, program_suite.get("name", "")))
            programs.extend(found)
            # The test's failure stands unless a case of its program's accounts for it.
            if outcome(case) == "failed" and not any(
                outcome(c) == "failed" for s in found for c in s.iter("testcase")
            ):
                kept.append(case)
        totals = tally(kept)
        kept.set("tests", str(sum(totals.values())))
        kept.set("failures", str(totals["failed"]))
        kept.set("skipped", str(totals["skipped"]))
        merged.append(kept)
    merged.extend(programs)
    return merged


def tally(root):
    """The totals of the test cases under root."""
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    for case in root.iter("testcase"):
        totals[outcome(case)] += 1
    return totals


def merge(out, items):
    roots, results = [], []
    for item in items:
        kind, _, name = item.partition(":")
        if kind in ("pass", "fail") and name:
            results.append(item)
        elif ":" in item and kind in ("pass", "fail"):
            raise BadReport("a result with no name: %r" % item)
        else:
            roots.append(read(item))
    ET.ElementTree(join(roots, results)).write(out, encoding="UTF-8", xml_declaration=True)


def join(roots, results):
    """One report: the suites of roots, then the results ("pass:NAME", "fail:NAME") of the
    run's own, as the test cases of a suite "run"."""
    merged = ET.Element("testsuites")
    for root in roots:
        merged.extend(suites(root))
    own = ET.Element("testsuite", name="run")
    for item in results:
        kind, _, name = item.partition(":")
        case = ET.SubElement(own, "testcase", name=name, classname="run")
        if kind == "fail":
            ET.SubElement(case, "failure", message=name)
    if len(own):
        merged.append(own)
    return merged


def main(argv):
    try:
        if len(argv) >= 3 and argv[1] == "count":
            totals = count(argv[2:])
            print(totals["passed"], totals["failed"], totals["skipped"])
            return 0
        out = argv[3] if argv[2:3] == ["--merge"] and len(argv) >= 4 else None
        pairs = argv[2:] if out is None else argv[4:]
        if argv[1:2] == ["tell"] and len(pairs) % 2 == 0 and (pairs or out is not None):
            return tell_all(pairs, out)
        if len(argv) == 6 and argv[1] == "cases" and argv[5].isdigit():
            cases(argv[2], argv[3], argv[4], int(argv[5]))
            return 0
        if len(argv) >= 3 and argv[1] == "merge":
            merge(argv[2], argv[3:])
            return 0
    except BadReport as e:
        print("junit: %s" % e, file=sys.stderr)
        return 2
    print("usage: junit.py count REPORT... | tell [--merge OUT] NAME REPORT... | cases REPORT FOLDER NAME STATUS | merge OUT ITEM...",
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
