# Prints the arguments of a desktop entry's Exec key, NUL-separated, as a launcher makes them:
# first the string escapes of the value, then the quoting rules of the Exec key.
import sys

value = None
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        value = line[len("Exec="):].rstrip("\n")
        break
if value is None:
    sys.exit("no Exec key")

text, i = "", 0
while i < len(value):
    if value[i] == "\\" and i + 1 < len(value):
        text += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1])
        i += 2
    else:
        text += value[i]
        i += 1

args, current, quoted, i = [], None, False, 0
while i < len(text):
    c = text[i]
    if quoted:
        if c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
            current += text[i + 1]
            i += 1
        elif c == '"':
            quoted = False
        else:
            current += c
    elif c == '"':
        quoted, current = True, current or ""
    elif c == " ":
        if current is not None:
            args.append(current)
        current = None
    elif c == "%":
        sys.exit("field codes are not expected: " + text)
    else:
        current = (current or "") + c
    i += 1
if quoted:
    sys.exit("unterminated quote: " + text)
if current is not None:
    args.append(current)
sys.stdout.write("\0".join(args) + "\0")
