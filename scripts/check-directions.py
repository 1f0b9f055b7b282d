#!/usr/bin/env python3
"""Checks that includes and CMake links point down the library order.

    app -> client/* -> engine/views -> engine/system -> engine/tasks
        -> engine/cloud -> engine/tools -> engine/common -> platform
    client/*, engine/views -> widgets -> engine/common, platform

engine/views may use every engine library and widgets/; no engine library
uses it. engine/system may use every engine library below engine/views; no
engine library below it uses it. widgets/ uses only engine/common and
platform/; of the libraries below the client only engine/views uses it.
Nothing in engine/, widgets/ or platform/ uses client/ or app/; client/core
uses no other client folder, no engine and no widgets/; nothing below app
uses app/. Only platform/ includes OpenSSL, libssh2, libzip or librsync
headers or links those libraries. Prints file:line for each offence and exits 1; 0 when clean.
Only the product folders are read: tests may build fixtures on the real
libraries.
"""

import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PRODUCT = ("app", "client", "engine", "platform", "widgets")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")

# Rank of each engine library: a library may use those of a lower or equal rank.
ENGINE_RANK = {
    "platform": 0,
    "engine/common": 1,
    "engine/tools": 2,
    "engine/cloud": 3,
    "engine/tasks": 4,
    "engine/system": 5,
    "engine/views": 6,
}

# The frameless widgets shared by the client's and the engine's dialogs.
WIDGETS = "widgets"
WIDGETS_USE = ("engine/common", "platform")
WIDGETS_USERS_IN_ENGINE = ("engine/views",)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
REAL_HEADER = re.compile(r"^(openssl/|libssh2|zip\.h$|zipconf\.h$|librsync)")
REAL_LINK = re.compile(r"^(OpenSSL::\w+|PkgConfig::LIBSSH2|PkgConfig::LIBZIP|\S*rsync\S*)$", re.I)


def library_of(path):
    """The library folder of a path relative to the root, or None outside the product."""
    parts = path.split("/")
    if parts[0] in ("app", "platform", WIDGETS):
        return parts[0]
    if parts[0] in ("client", "engine") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return None


def refusal(user, used):
    """Why the library user may not use the library used, or None when it may."""
    if user == used or used is None:
        return None
    if used == "app":
        return "only app uses app/"
    if user == "app":
        return None
    if user == WIDGETS:
        if used in WIDGETS_USE:
            return None
        return "widgets/ uses only engine/common and platform/"
    if user in ENGINE_RANK:
        if used.startswith("client/"):
            return "the engine and platform use no client folder"
        if used == WIDGETS:
            if user in WIDGETS_USERS_IN_ENGINE:
                return None
            return "below the client only engine/views uses widgets/"
        if ENGINE_RANK.get(used, -1) > ENGINE_RANK[user]:
            return "points up the order (%s above %s)" % (used, user)
        return None
    if user == "client/core" and (used.startswith("client/") or used in ENGINE_RANK
                                  or used == WIDGETS):
        if used == "platform":
            return None
        return "client/core uses no other client folder, no engine and no widgets/"
    return None


def product_files(suffixes=None, name=None):
    for top in PRODUCT:
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs.sort()
            for file in sorted(files):
                if (suffixes and file.endswith(suffixes)) or file == name:
                    yield os.path.relpath(os.path.join(folder, file), ROOT).replace(os.sep, "/")


def included_path(source, text):
    """The root-relative path an include names, for project headers; else None."""
    if library_of(text) or text.split("/")[0] in PRODUCT:
        return text
    local = os.path.normpath(os.path.join(os.path.dirname(source), text)).replace(os.sep, "/")
    if os.path.exists(os.path.join(ROOT, local)):
        return local
    return None


def check_includes(findings):
    for source in product_files(suffixes=SOURCE_SUFFIXES):
        user = library_of(source)
        with open(os.path.join(ROOT, source), encoding="utf-8", errors="replace") as handle:
            for number, line in enumerate(handle, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                text = match.group(2)
                if REAL_HEADER.match(text) and user != "platform":
                    findings.append("%s:%d: includes <%s>: only platform/ includes real libraries"
                                    % (source, number, text))
                    continue
                if match.group(1) != '"':
                    continue
                target = included_path(source, text)
                reason = refusal(user, library_of(target)) if target else None
                if reason:
                    findings.append("%s:%d: includes %s: %s" % (source, number, text, reason))


def cmake_calls(path, command):
    """(line, argument tokens with their lines) of each call of command in a CMake file."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as handle:
        lines = [re.sub(r"#.*", "", line) for line in handle]
    calls = []
    number = 0
    while number < len(lines):
        if re.match(r"\s*%s\s*\(" % command, lines[number], re.I):
            tokens = []
            depth = 0
            start = number
            while number < len(lines):
                text = lines[number]
                if number == start:
                    text = text[text.index("(") + 1:]
                    depth = 1
                for token in re.findall(r"[()]|[^\s()]+", text):
                    if token == "(":
                        depth += 1
                    elif token == ")":
                        depth -= 1
                        if depth == 0:
                            break
                    else:
                        tokens.append((number + 1, token))
                if depth == 0:
                    break
                number += 1
            calls.append((start + 1, tokens))
        number += 1
    return calls


def check_links(findings):
    lists = list(product_files(name="CMakeLists.txt"))
    owner = {}
    for path in lists:
        for _, tokens in cmake_calls(path, "add_library"):
            if tokens:
                owner[tokens[0][1]] = library_of(path) or path.split("/")[0]
    for path in lists:
        user = library_of(path) or path.split("/")[0]
        for _, tokens in cmake_calls(path, "target_link_libraries"):
            for number, token in tokens[1:]:
                if REAL_LINK.match(token) and user != "platform":
                    findings.append("%s:%d: links %s: only platform/ links real libraries"
                                    % (path, number, token))
                    continue
                reason = refusal(user, owner.get(token))
                if reason:
                    findings.append("%s:%d: links %s: %s" % (path, number, token, reason))


def main():
    findings = []
    check_includes(findings)
    check_links(findings)
    for finding in findings:
        print(finding)
    if findings:
        print("check-directions: %d finding(s)" % len(findings), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
