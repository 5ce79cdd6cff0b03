"""Checks that a running desktop program is not open to remote inspection: no process it started
(the web view's own processes) carries a WEBKIT_INSPECTOR_ variable, and nothing listens on the
addresses those variables named. Prints one line per finding; exits 0 when all is closed.
    inspector_closed.py <program pid> <port>...
"""
import os
import socket
import sys


def children(pid):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The parent's id is the second field after the command name in parentheses.
        ppid = int(stat[stat.rindex(b")") + 2:].split()[1])
        if ppid == pid:
            found.append(int(name))
    return found


def descendants(pid):
    out = []
    todo = [pid]
    while todo:
        for child in children(todo.pop()):
            out.append(child)
            todo.append(child)
    return out


def main():
    pid = int(sys.argv[1])
    ports = [int(p) for p in sys.argv[2:]]
    ok = True
    started = descendants(pid)
    if not started:
        print("no process started by the program (the web view's processes were expected)")
        ok = False
    for child in started:
        try:
            with open(f"/proc/{child}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        names = [e.split(b"=", 1)[0].decode() for e in env if e.startswith(b"WEBKIT_INSPECTOR_")]
        if names:
            print(f"process {child} has {', '.join(names)}")
            ok = False
    for port in ports:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                print(f"something listens on 127.0.0.1:{port}")
                ok = False
    if ok:
        print("closed")
    return 0 if ok else 1


sys.exit(main())
