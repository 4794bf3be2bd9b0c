#!/usr/bin/env python3
"""The results of a run, from the JUnit reports its runners write (CTest's --output-junit,
bats' junit report formatter, GoogleTest's --gtest_output=xml): their own record of each
test, not the summary they print for people.

Usage:
  junit.py count REPORT...       prints "PASSED FAILED SKIPPED", the totals of the REPORTs
  junit.py tell NAME REPORT...   prints, a line for each NAME and its REPORT, the same of the
                                 REPORT, then the line that tells
                                 NAME's result: "NAME: P of T passed" (", S skipped"; and
                                 the run's own failures after a ";"), or, when only the
                                 run's own results are there, "NAME: passed" or
                                 "NAME: FAILED, WHY"; for a REPORT that cannot be read,
                                 "0 1 0 NAME: FAILED, its report could not be read" (and
                                 the exit status 2)
  junit.py cases REPORT FOLDER   puts in CTest's REPORT the test cases that the GoogleTest
                                 programs its tests ran reported (FOLDER/NAME.xml for the
                                 test NAME, tests/wine/run-in-wine.sh): each such test gives
                                 way to its program's suites, named "NAME/SUITE", and stays
                                 only when it failed though no case of them did (the
                                 program crashed at its end, was stopped, or its report
                                 cannot be read: a failure then); a FOLDER that is not
                                 there holds none. Then prints what count prints of REPORT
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
Exit: 0; 2 when a REPORT is missing or is no JUnit report (said on stderr), or on a bad ITEM.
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


def tell(name, path):
    root = read(path)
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


def suites(root):
    return [root] if root.tag == "testsuite" else list(root.iter("testsuite"))


def cases(path, folder):
    """Rewrites the CTest report at path with the GoogleTest reports in folder."""
    root = read(path)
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
    ET.ElementTree(merged).write(path, encoding="UTF-8", xml_declaration=True)
    return tally(merged)


def tally(root):
    """The totals of the test cases under root."""
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    for case in root.iter("testcase"):
        totals[outcome(case)] += 1
    return totals


def merge(out, items):
    merged = ET.Element("testsuites")
    own = ET.Element("testsuite", name="run")
    for item in items:
        kind, _, name = item.partition(":")
        if kind in ("pass", "fail") and name:
            case = ET.SubElement(own, "testcase", name=name, classname="run")
            if kind == "fail":
                ET.SubElement(case, "failure", message=name)
        elif ":" in item and kind in ("pass", "fail"):
            raise BadReport("a result with no name: %r" % item)
        else:
            merged.extend(suites(read(item)))
    if len(own):
        merged.append(own)
    ET.ElementTree(merged).write(out, encoding="UTF-8", xml_declaration=True)


def main(argv):
    try:
        if len(argv) >= 3 and argv[1] == "count":
            totals = count(argv[2:])
            print(totals["passed"], totals["failed"], totals["skipped"])
            return 0
        if len(argv) >= 4 and len(argv) % 2 == 0 and argv[1] == "tell":
            status = 0
            for name, path in zip(argv[2::2], argv[3::2]):
                try:
                    totals, line = tell(name, path)
                    print(totals["passed"], totals["failed"], totals["skipped"], line)
                except BadReport as e:
                    print("junit: %s" % e, file=sys.stderr)
                    print(0, 1, 0, "%s: FAILED, its report could not be read" % name)
                    status = 2
            return status
        if len(argv) == 4 and argv[1] == "cases":
            # The totals of the report as written, without reading it once more.
            totals = cases(argv[2], argv[3]) if os.path.isdir(argv[3]) else count(argv[2:3])
            print(totals["passed"], totals["failed"], totals["skipped"])
            return 0
        if len(argv) >= 3 and argv[1] == "merge":
            merge(argv[2], argv[3:])
            return 0
    except BadReport as e:
        print("junit: %s" % e, file=sys.stderr)
        return 2
    print("usage: junit.py count REPORT... | tell NAME REPORT... | cases REPORT FOLDER | merge OUT ITEM...",
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
