#!/usr/bin/python3
"""Reads the panel's window the way a screen reader does, through AT-SPI.

read_window.py PID            prints one JSON object per control of the
                              application with that pid: role, name,
                              description, actions
read_window.py PID press NAME does the Press action of the push button NAME

Exits 1, saying why on stderr, when the application or the button is not
found within 20 seconds.
"""
import json
import sys
import time

import pyatspi


def application(pid):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            # A window's tree is there once it has children.
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                return app
        time.sleep(0.2)
    sys.exit(f"no accessible application with pid {pid}")


def controls(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from controls(child)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    if sys.argv[2:3] == ["press"]:
        name = sys.argv[3]
        for node in controls(app):
            if node.getRoleName() == "push button" and node.name == name:
                action = node.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                if "Press" not in names:
                    sys.exit(f"{name} has no Press action: {names}")
                action.doAction(names.index("Press"))
                return
        sys.exit(f"no push button named {name}")
    for node in controls(app):
        print(json.dumps({"role": node.getRoleName(), "name": node.name,
                          "description": node.description, "actions": actions(node)},
                         ensure_ascii=False))


main()
