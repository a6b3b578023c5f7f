#!/usr/bin/env python3
"""Checks that velorin-cli's --help texts and its manual page describe the same tool.

    help_matches_man.py VELORIN_CLI MANPAGE

Every command that `velorin-cli --help` lists has an entry in the page's COMMANDS, and every
entry there is a command --help lists; every option of `velorin-cli --help` is in OPTIONS;
every option of `velorin-cli COMMAND --help` is in that command's entry, and the other way
round; every exit status of --help is in EXIT STATUS.
"""

import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])--[a-z][a-z-]*")


def run_help(cli, *args):
    done = subprocess.run([cli, *args, "--help"], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        sys.exit(f"{cli} {' '.join(args)} --help exited with {done.returncode}: {done.stderr}")
    return done.stdout


def roff_text(line):
    """The words of one roff line, without its macro, font changes and escapes."""
    line = re.sub(r"^\.[A-Z]{1,2}\b ?", "", line)
    line = re.sub(r"\\f[BIRP]|\\%|\\&", "", line)
    line = line.replace("\\-", "-").replace("\\e", "\\").replace('"', "")
    return line


def sections(page):
    """{section name: [(tag, text)]}: the entries of each .SH, split at .TP."""
    result = {}
    current = None
    entry = None
    expect_tag = False
    for raw in page.splitlines():
        if raw.startswith(".SH"):
            current = roff_text(raw).strip()
            result[current] = []
            entry = None
            continue
        if current is None:
            continue
        if raw.startswith(".TP"):
            expect_tag = True
            continue
        text = roff_text(raw)
        if expect_tag:
            entry = [text.strip(), ""]
            result[current].append(entry)
            expect_tag = False
        elif entry is not None:
            entry[1] += " " + text
        else:
            result[current].append(["", text])
    return result


def main():
    cli, man_path = sys.argv[1], sys.argv[2]
    with open(man_path, encoding="utf-8") as f:
        man = sections(f.read())
    failures = []

    tool_help = run_help(cli)
    listing = tool_help.split("Commands:", 1)[1].split("\n\n", 1)[0]
    commands = [line.split()[0] for line in listing.strip().splitlines()]
    global_options = set(OPTION.findall(tool_help.split("Options:", 1)[1]))
    if not commands or not global_options:
        sys.exit(f"could not read the commands and options of --help:\n{tool_help}")

    entries = {tag.split()[0]: tag + " " + text for tag, text in man.get("COMMANDS", []) if tag}
    for command in commands:
        if command not in entries:
            failures.append(f"command {command!r} of --help has no entry in COMMANDS of {man_path}")
    for command in entries:
        if command not in commands:
            failures.append(f"command {command!r} of the manual page is not in --help")

    options_text = " ".join(tag + " " + text for tag, text in man.get("OPTIONS", []))
    for option in sorted(global_options):
        if option not in OPTION.findall(options_text):
            failures.append(f"option {option} of --help is not in OPTIONS of {man_path}")

    for command in commands:
        # --db and --help belong to the tool: every command's usage line repeats them.
        told = set(OPTION.findall(run_help(cli, command))) - global_options
        described = set(OPTION.findall(entries.get(command, ""))) - global_options
        for option in sorted(told - described):
            failures.append(f"option {option} of '{command} --help' is not in the entry of {command}")
        for option in sorted(described - told):
            failures.append(f"option {option} of the entry of {command} is not in '{command} --help'")

    statuses = re.search(r"Exit status:(.*?)(\n\n|$)", tool_help, re.S)
    man_statuses = {tag for tag, _ in man.get("EXIT STATUS", [])}
    if not statuses:
        failures.append("--help gives no exit status")
    else:
        for status in re.findall(r"\b(\d+)\b", statuses.group(1)):
            if status not in man_statuses:
                failures.append(f"exit status {status} of --help is not in EXIT STATUS of {man_path}")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(commands)} commands, {len(global_options)} tool options, "
          f"{len(man_statuses)} exit statuses in the manual page; {len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
