#!/usr/bin/env python3
"""Writes the code words of the six side-information codes, built from their
frequency tables as a tree of merged groups, for the tests to compare the
decoder's own construction against.

Output lines: code symbol length bits (bits: the first bit decoded is bit 0).
"""
import sys

FREQUENCIES = [
    {0: 1, 1: 3233, 2: 1195, 3: 1897, 4: 877, 5: 1240, 6: 368, 7: 364, 8: 222, 9: 103, 10: 125, 11: 18,
     12: 68, 13: 10, 14: 25, 15: 7, 16: 13, 18: 18, 20: 20, 22: 31, 24: 28, 26: 31, 28: 19, 30: 23,
     32: 10, 34: 9, 36: 1},
    {0: 1, 1: 7647, 2: 1011, 3: 380, 4: 215, 5: 180, 6: 65, 7: 33, 8: 12, 9: 4, 13: 16, 17: 84},
    {0: 1, 1: 2436, 2: 1411, 3: 692, 4: 389, 5: 316, 6: 310, 7: 368, 8: 457, 9: 651, 10: 1359,
     11: 2563, 12: 4732, 13: 8946, 14: 17150, 15: 29621, 16: 44245, 17: 50156, 18: 45928, 19: 33262,
     20: 20474, 21: 9855, 22: 3813, 23: 1378, 24: 514, 25: 154, 26: 82, 27: 3},
    {0: 1, 1: 57884, 2: 27424, 3: 14988, 4: 11027, 5: 17889, 6: 14609, 7: 11790, 8: 9479, 9: 15948,
     10: 11581, 11: 7815, 12: 6917, 13: 10486, 14: 6603, 15: 4897, 16: 3983, 17: 5120, 18: 3479,
     19: 2949, 20: 2626, 21: 3443, 22: 2984, 23: 3725, 24: 3593, 25: 3307, 26: 3283, 27: 2954,
     28: 2384, 29: 1777, 30: 2042, 31: 1641, 32: 798, 33: 769, 34: 863, 35: 776, 36: 239, 37: 162,
     38: 104, 39: 63, 40: 43, 41: 49, 42: 30, 43: 6, 44: 1, 46: 4, 47: 1},
    {0: 1, 1: 8392, 2: 14998, 3: 5103, 4: 1797, 5: 648, 6: 237, 7: 42, 8: 7},
    {0: 1, 1: 8860, 2: 9620, 3: 2138, 4: 897, 5: 618, 6: 834, 7: 1920, 8: 6337},
]


def insert(nodes, node):
    """Largest frequency first; a node goes before the first one whose
    frequency is not larger than its own."""
    for i, other in enumerate(nodes):
        if other[0] <= node[0]:
            nodes.insert(i, node)
            return
    nodes.append(node)


def build(frequencies):
    nodes = []  # (frequency, symbol or (zero child, one child))
    for symbol in sorted(frequencies):
        insert(nodes, (frequencies[symbol], symbol))
    while len(nodes) > 1:
        x = nodes.pop()
        y = nodes.pop()
        insert(nodes, (x[0] + y[0], (y, x)))
    words = {}

    def walk(node, depth, bits):
        content = node[1]
        if isinstance(content, tuple):
            walk(content[0], depth + 1, bits)
            walk(content[1], depth + 1, bits | (1 << depth))
        else:
            words[content] = (depth, bits)

    walk(nodes[0], 0, 0)
    return words


def main():
    out = sys.stdout
    for code, frequencies in enumerate(FREQUENCIES):
        words = build(frequencies)
        kraft = sum(2.0 ** -length for length, _ in words.values())
        assert abs(kraft - 1.0) < 1e-12, (code, kraft)
        for symbol in sorted(words):
            length, bits = words[symbol]
            out.write(f"{code} {symbol} {length} {bits}\n")


if __name__ == "__main__":
    main()
