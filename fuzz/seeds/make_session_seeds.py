#!/usr/bin/env python3
"""Writes the session fuzzer's seed inputs (fuzz/corpus/session/).

The fuzzer reads its input with libFuzzer's FuzzedDataProvider: numbers from
the end of the input, strings from the front. This builds both halves from a
readable script so the seeds start from sessions that make sense."""
import os
import sys


class Script:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the numbers are taken

    def number(self, value, low, high):
        span = high - low
        raw = value - low
        width = 0
        while width < 8 and (span >> (8 * width)) > 0:
            width += 1
        for shift in reversed(range(width)):
            self.back.append((raw >> (8 * shift)) & 0xFF)

    def text(self, data):
        self.front += data.replace(b"\\", b"\\\\") + b"\\x"

    def step(self, delay, action):
        self.number(int(delay * 100), 0, 2000)
        self.number(action, 0, 9)

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def session(flags, steps, rows=24, cols=80):
    s = Script()
    s.number(flags, 0, 255)
    if (flags >> 1) & 3:
        s.number(rows, 1, 60)
        s.number(cols, 1, 132)
    for step in steps:
        kind = step[0]
        if kind == "caller":
            s.step(step[1], 0)
            s.text(step[2])
        elif kind == "local":
            s.step(step[1], 4)
            s.text(step[2])
        elif kind == "scan":
            s.step(step[1], 6)
            s.number(step[2], 0, 26)
        elif kind == "carrier":
            s.step(step[1], 8)
            s.number(1 if step[2] else 0, 0, 255)
    return s.bytes()


SEEDS = {
    # program A in serial mode: both sides type, a macro, F10, Enter.
    "a_serial_chat": session(2 | 32, [("caller", 0.5, b"hello there"), ("local", 1, b"hi ms "),
                                      ("scan", 1, 9), ("caller", 3, b"bye\r")]),
    # program A on a FOSSIL, the caller types over the terminal query's answer.
    "a_fossil_typing": session(4, [("caller", 0.0, b"\x1b[24;8"), ("caller", 0.01, b"0Rabc"),
                                   ("local", 2, b"word " * 20)]),
    # program B in serial mode without modem lines; the carrier drops.
    "b_serial_carrier": session(1 | 2 | 8, [("caller", 1, b"typing\tand\b\bback"),
                                            ("carrier", 5, False)]),
    # program A, local mode: redraw keys and the shell.
    "a_local_keys": session(0, [("local", 1, b"abc\r"), ("scan", 1, 0), ("scan", 1, 1),
                                ("local", 2, b"x" * 90)]),
    # a small caller screen that answers nothing.
    "a_serial_small_silent": session(2 | 16, [("caller", 0.3, b"\xff\xfe\x00\x7f"),
                                              ("local", 4, b"  ")], rows=10, cols=40),
}

if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "corpus", "session")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
