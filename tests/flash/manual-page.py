#!/usr/bin/env python3
"""k3xx-flash's manual page against the program: every command of --help has its entry, and each
option a section lists for a command is one that command takes (watch's options are load's and its
own; --trace is no option of watch). Usage: manual-page.py K3XX_FLASH MANUAL_PAGE"""
import re
import subprocess
import sys

flash, page = sys.argv[1], sys.argv[2]
text = open(page, encoding='utf-8').read().replace('\\-', '-')
failures = []


def help_of(*command):
    return subprocess.run([flash, *command, '--help'], capture_output=True, text=True).stdout


def section(title):
    match = re.search(r'^\.SH ' + re.escape(title) + r'\n(.*?)(?=^\.SH )', text, re.S | re.M)
    if not match:
        failures.append(f'no section "{title}"')
        return ''
    return match.group(1)


def options_in(body):
    """The options a section describes: those that open an entry (.TP, then a .B or .BI line)."""
    found = []
    for entry in re.findall(r'^\.TP\n\.B[IR]? (.*)$', body, re.M):
        found += re.findall(r'(--[a-z][a-z0-9-]*)', entry.split(' " ')[0])
    return found


commands = re.findall(r'^  (\S+)\s', help_of().split('Subcommands:')[-1], re.M)
commands = [c for c in commands if c not in ('0', '1', '2', '3', '4')]
entries = section('COMMANDS')
for command in commands:
    if not re.search(r'^\.BI? ' + re.escape(command) + r'(\s|$)', entries, re.M):
        failures.append(f'the command {command} has no entry under COMMANDS')

load = options_in(section('OPTIONS OF LOAD'))
watch = load + options_in(section('OPTIONS OF WATCH'))
load += options_in(section('OPTIONS OF LOAD ONLY'))
traced = options_in(section('OPTIONS OF DETECT, LOAD, BACKUP-SETTINGS AND RESTORE-SETTINGS'))
for command, options in (('load', load + traced), ('watch', watch), ('detect', traced),
                         ('backup-settings', traced), ('restore-settings', traced)):
    taken = help_of(command)
    for option in options:
        if not re.search(r'(^|[ ,])' + re.escape(option) + r'(?![a-z0-9-])', taken, re.M):
            failures.append(f'the manual page gives {command} the option {option}, which it does not take')
doctor = re.search(r'^\.B doctor\n(.*?)(?=^\.TP|\Z)', entries, re.S | re.M)
for option in ('--port', '--loopback'):
    if not doctor or option not in doctor.group(1):
        failures.append(f'doctor\'s {option} is not described under COMMANDS')
if not commands or not load:
    failures.append('nothing was read from --help or the manual page')

for failure in failures:
    print('FAIL:', failure, file=sys.stderr)
if failures:
    sys.exit(1)
print(f'{len(commands)} commands and {len(set(watch + traced))} options agree with the program')
