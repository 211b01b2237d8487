#!/usr/bin/env python3
"""The events a Windows program reported with ReportEventW, read from Wine's
trace of it in the program's output (WINEDEBUG=fixme+advapi,+eventlog). Wine 8
keeps no event log: ReportEventW traces the call (its fixme line: handle,
type, category, identifier, user, number of strings, ...) and then each
string on a line of its own (err, warn or trace of the eventlog channel, by
the event's type); OpenEventLogW and ReadEventLogW are stubs.

usage: wine_events.py OUTPUT
Prints one line per event, in order: its level (error, warning or
information), its identifier as 0x%08x, then its strings, tab-separated, in
UTF-8. Exit code 1 when a string is cut short in the trace, missing, or holds
a tab or a line end.
"""
import re
import sys

CALL = re.compile(r"^([0-9a-f]+):fixme:advapi:ReportEventW \(([^)]*)\): stub$")
STRING = re.compile(r'^([0-9a-f]+):(?:err|warn|trace):eventlog:ReportEventW L"(.*)"$')
LEVELS = {0x0001: "error", 0x0002: "warning", 0x0004: "information", 0x0000: "information"}
ESCAPE = re.compile(r"\\([0-9a-fA-F]{4}|.)")


def unescape(text):
    # As Wine's debugstr_w writes a string: \\, \", \n, \r, \t, and \XXXX for
    # any other character that is not printable ASCII.
    def one(m):
        code = m.group(1)
        if len(code) == 4:
            return chr(int(code, 16))
        return {"n": "\n", "r": "\r", "t": "\t"}.get(code, code)
    return ESCAPE.sub(one, text)


def main():
    events = []
    waiting = {}  # per thread: the event whose strings are still to come
    with open(sys.argv[1], encoding="latin-1") as out:
        for line in out:
            line = line.rstrip("\r\n")
            if m := CALL.match(line):
                fields = m.group(2).split(",")
                event = [LEVELS.get(int(fields[1], 16), fields[1]), "0x%08x" % int(fields[3], 16)]
                events.append((event, int(fields[5], 16)))
                waiting[m.group(1)] = events[-1]
            elif m := STRING.match(line):
                event, count = waiting.get(m.group(1), (None, 0))
                if event is None or len(event) - 2 >= count:
                    sys.exit(f"a string of no event: {line}")
                text = unescape(m.group(2))
                if re.search(r"[\t\r\n]", text):
                    sys.exit(f"a string that does not fit on one line: {line}")
                event.append(text)
            elif ":eventlog:ReportEventW" in line:
                sys.exit(f"a string cut short: {line}")
    for event, count in events:
        if len(event) - 2 != count:
            sys.exit(f"strings missing: {event}")
    for event, _ in events:
        print("\t".join(event))


if __name__ == "__main__":
    main()
