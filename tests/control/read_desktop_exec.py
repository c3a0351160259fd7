"""Reads a desktop entry's Exec key back into its arguments, by the Desktop Entry rules:
string-value escapes first, then the quoting rule, then field codes (%% is a literal %); and its
TryExec key, a string value. Written from the rules, independently of the program's writer.
Prints one JSON object: {"Exec": [arguments], "TryExec": value}, each key only when present."""
import json
import sys


def unescape_string(value):
    out, i = [], 0
    table = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value) and value[i + 1] in table:
            out.append(table[value[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_arguments(command):
    args, current, i, quoted, started = [], [], 0, False, False
    while i < len(command):
        c = command[i]
        if quoted:
            if c == "\\" and i + 1 < len(command) and command[i + 1] in '"`$\\':
                current.append(command[i + 1])
                i += 2
                continue
            if c == '"':
                quoted = False
            else:
                current.append(c)
        elif c == '"':
            quoted, started = True, True
        elif c == " ":
            if started or current:
                args.append("".join(current))
            current, started = [], False
        else:
            current.append(c)
        i += 1
    if quoted:
        raise SystemExit("unterminated quote")
    if started or current:
        args.append("".join(current))
    return args


def expand_field_codes(arg):
    out, i = [], 0
    while i < len(arg):
        if arg[i] == "%":
            if i + 1 < len(arg) and arg[i + 1] == "%":
                out.append("%")
                i += 2
                continue
            raise SystemExit("field code in Exec")
        out.append(arg[i])
        i += 1
    return "".join(out)


keys = {}
with open(sys.argv[1], encoding="utf-8") as entry:
    for line in entry:
        key, _, value = line.rstrip("\n").partition("=")
        if key == "Exec" and key not in keys:
            keys[key] = [expand_field_codes(a) for a in split_arguments(unescape_string(value))]
        elif key == "TryExec" and key not in keys:
            keys[key] = unescape_string(value)
print(json.dumps(keys))
