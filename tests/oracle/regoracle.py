"""An independent model of Muffra's expression syntax, built on Python's re.

Entry points: fold_case(pattern) gives the case-fold rewrite of a pattern;
translate(pattern) parses a pattern in Muffra's syntax and returns either the
compile error code it must fail with or an equivalent Python bytes pattern and
its group count. Everything works on bytes. Cost: linear in the pattern.

The parser follows the engine's grammar rule by rule (literal runs that give
their last byte back to a quantifier, bracket expressions without escapes,
ranges that chain, the error checks in the order the parser meets them), but
it shares no code with the engine: it only produces text for Python's re.
"""

import re

FLAG_NONEMPTY = 1
FLAG_ONEBYTE = 2
FLAG_STARTSLOOP = 4

MAX_GROUPS = 29

WORD_CLASS = rb"[A-Za-z0-9_]"
# \< : a word byte here and none (or the subject start) before it.
WORD_START = rb"(?<!" + WORD_CLASS + rb")(?=" + WORD_CLASS + rb")"
# \> : no word byte here (the end of the subject is none).
WORD_END = rb"(?!" + WORD_CLASS + rb")"

# Bytes that end a literal run before them.
RUN_STOPPERS = set(b"\0\n$().[^|")
QUANTIFIERS = set(b"*+?")


def fold_case(pattern: bytes) -> bytes:
    """Every ASCII letter outside a bracket expression becomes [Xx]."""
    out = bytearray()
    inside = False
    for c in pattern:
        if c == ord("["):
            inside = True
        if c == ord("]"):
            inside = False
        if not inside and (65 <= c <= 90 or 97 <= c <= 122):
            upper = c if c <= 90 else c - 32
            out += bytes([ord("["), upper, upper + 32, ord("]")])
        else:
            out.append(c)
    return bytes(out)


class CompileError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def _literal(byte_values) -> bytes:
    return b"".join(b"\\x%02x" % b for b in byte_values)


def _byte_class(members, negated) -> bytes:
    body = b"".join(b"\\x%02x" % b for b in sorted(set(members)))
    return b"[" + (b"^" if negated else b"") + body + b"]"


class _Parser:
    def __init__(self, pattern: bytes, cross_range_ok: bool):
        self.p = pattern + b"\0"
        self.pos = 0
        self.groups = 0
        self.cross_range_ok = cross_range_ok

    def peek(self, offset=0):
        i = self.pos + offset
        return self.p[i] if i < len(self.p) else 0

    def alternation(self, paren):
        flags = FLAG_NONEMPTY
        if paren:
            if self.groups + 1 >= 30:
                raise CompileError(12)
            self.groups += 1
        branches = []
        while True:
            text, f = self.sequence()
            branches.append(text)
            if not f & FLAG_NONEMPTY:
                flags &= ~FLAG_NONEMPTY
            flags |= f & FLAG_STARTSLOOP
            if self.peek() != ord("|"):
                break
            self.pos += 1
        body = b"|".join(branches)
        if paren:
            c = self.peek()
            self.pos += 1
            if c != ord(")"):
                raise CompileError(13)
            return b"(" + body + b")", flags
        if self.peek() == ord(")"):
            raise CompileError(14)
        return b"(?:" + body + b")", flags

    def sequence(self):
        flags = 0
        items = []
        while self.peek() not in (0, ord("|"), ord(")")):
            text, f = self.repetition()
            flags |= f & FLAG_NONEMPTY
            if not items:
                flags |= f & FLAG_STARTSLOOP
            items.append(text)
        return b"".join(items), flags

    def repetition(self):
        text, f = self.element()
        q = self.peek()
        if q not in QUANTIFIERS:
            return text, f
        if q in b"*+" and not f & FLAG_NONEMPTY:
            raise CompileError(16)
        flags = {ord("*"): FLAG_STARTSLOOP, ord("+"): FLAG_NONEMPTY | FLAG_STARTSLOOP, ord("?"): 0}[q]
        self.pos += 1
        if self.peek() in QUANTIFIERS:
            raise CompileError(17)
        return b"(?:" + text + b")" + bytes([q]), flags

    def element(self):
        c = self.peek()
        self.pos += 1
        if c == ord("^"):
            return rb"\A", 0
        if c == ord("$"):
            return rb"\Z", 0
        if c == ord("("):
            text, f = self.alternation(True)
            return text, f & (FLAG_NONEMPTY | FLAG_STARTSLOOP)
        if c in QUANTIFIERS:
            raise CompileError(21)
        if c == ord("."):
            return rb"[\x01-\xff]", FLAG_NONEMPTY | FLAG_ONEBYTE
        if c == ord("["):
            return self.bracket()
        if c == ord("\\"):
            e = self.peek()
            self.pos += 1
            if e == 0:
                raise CompileError(22)
            if e == ord("<"):
                return WORD_START, 0
            if e == ord(">"):
                return WORD_END, 0
            return self.literal_run(self.pos - 1)
        return self.literal_run(self.pos - 1)

    def bracket(self):
        negated = False
        if self.peek() == ord("^"):
            negated = True
            self.pos += 1
        members = []
        if self.peek() in (ord("]"), ord("-")):
            members.append(self.peek())
            self.pos += 1
        closed = False
        while True:
            b = self.peek()
            if b == 0:
                break
            self.pos += 1
            if b == ord("]"):
                closed = True
                break
            if b == ord("-"):
                e = self.peek()
                if e in (ord("]"), 0):
                    members.append(b)
                    continue
                s = self.p[self.pos - 2]
                if s > e or (not self.cross_range_ok and (s < 0x80) != (e < 0x80)):
                    raise CompileError(18)
                members.extend(range(s + 1, e + 1))
                self.pos += 1
                continue
            members.append(b)
        if not closed:
            raise CompileError(19)
        return _byte_class(members, negated), FLAG_NONEMPTY | FLAG_ONEBYTE

    def literal_run(self, start):
        self.pos = start
        run = []
        give_back = None
        while True:
            b = self.peek()
            self.pos += 1
            n = self.peek()
            if n in RUN_STOPPERS:
                run.append(b)
                break
            if n in QUANTIFIERS:
                if give_back is None:
                    run.append(b)
                else:
                    self.pos = give_back
                break
            if n == ord("\\"):
                run.append(b)
                if self.peek(1) in (0, ord("<"), ord(">")):
                    break
                give_back = self.pos
                self.pos += 1
                continue
            run.append(b)
            give_back = self.pos
        flags = FLAG_NONEMPTY | (FLAG_ONEBYTE if give_back is None else 0)
        return _literal(run), flags


def translate(pattern: bytes, cross_range_ok=True):
    """(None, python_pattern_bytes, groups) or (code, None, 0)."""
    parser = _Parser(pattern, cross_range_ok)
    try:
        text, _ = parser.alternation(False)
    except CompileError as error:
        return error.code, None, 0
    return None, text, parser.groups


def compile_python(text: bytes):
    return re.compile(text, re.DOTALL)


def spans(match, groups):
    """The 30 slot spans of a Python match: (start, end), (-1, -1) for none."""
    out = [match.span(0)]
    for g in range(1, groups + 1):
        out.append(match.span(g))
    while len(out) < 30:
        out.append((-1, -1))
    return out
