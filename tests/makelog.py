#!/usr/bin/env python3
"""Writes a Kestrin-3 log as the logger writes it under US settings (the
short date with a four-digit year, the 12-hour clock with seconds, print-form
readings padded to 14-column zones, CR LF), without the program's own code.

makelog.py [--zone ZONE] [--pause RECORD:SECONDS ...] FILE RECORDS READINGS [START] [STEP]
START is "YYYY-MM-DD HH:MM:SS" local wall time (default 2026-12-08 10:00:00),
STEP seconds between records (default 8). Reading j of record i drifts
around 18 + j degrees.
--zone: the records follow the real clock of that zone (America/New_York),
so the hour repeated when summer time ends is written twice, as the logger
writes it; without it, wall times step evenly.
--pause: the logger stops for SECONDS more after record RECORD (from 0).
--set RECORD:READING:VALUE: that reading (from 0) of that record is VALUE,
as a sensor's power-on 85 or an out-of-range answer.
"""
import datetime
import math
import sys
import zoneinfo


def print_form(v):
    text = ('%.7g' % v).upper()
    if 'E' not in text and '.' in text:
        text = text.rstrip('0').rstrip('.')
    sign = '-' if text.startswith('-') else ' '
    digits = text.lstrip('-')
    if digits.startswith('0.'):
        digits = digits[1:]
    return sign + digits + ' '


def stamp(t):
    hour = t.hour % 12 or 12
    return '%d/%d/%d %d:%02d:%02d %s' % (t.month, t.day, t.year, hour, t.minute, t.second,
                                         'AM' if t.hour < 12 else 'PM')


def record(t, readings):
    line = stamp(t) + ', '
    for j, v in enumerate(readings):
        item = print_form(v)
        if j + 1 < len(readings):
            line += item
            line += ' ' * (-len(line) % 14)
            line += ' , '
        else:
            line += item
    return line + '\r\n'


def main():
    args, zone, pauses, sets = sys.argv[1:], None, {}, {}
    while args and args[0].startswith('--'):
        option, value, args = args[0], args[1], args[2:]
        if option == '--zone':
            zone = zoneinfo.ZoneInfo(value)
        elif option == '--set':
            at, j, v = value.split(':')
            sets[(int(at), int(j))] = float(v)
        else:
            after, seconds = value.split(':')
            pauses[int(after)] = int(seconds)
    path, count, width = args[0], int(args[1]), int(args[2])
    start = datetime.datetime.strptime(args[3] if len(args) > 3 else '2026-12-08 10:00:00',
                                       '%Y-%m-%d %H:%M:%S')
    step = int(args[4]) if len(args) > 4 else 8
    utc = start.replace(tzinfo=zone).astimezone(datetime.timezone.utc) if zone else None
    paused = 0
    with open(path, 'w', newline='') as f:
        for i in range(count):
            seconds = step * i + paused
            t = (utc + datetime.timedelta(seconds=seconds)).astimezone(zone) if zone else \
                start + datetime.timedelta(seconds=seconds)
            f.write(record(t, [sets.get((i, j), round((18 + j + 2 * math.sin(i / 50 + j)) * 16) / 16)
                               for j in range(width)]))
            paused += pauses.get(i, 0)


if __name__ == '__main__':
    main()
