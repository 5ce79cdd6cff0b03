"""Stand-in for `python -m pip`: records its arguments, interpreter and process id, talks on
standard output as pip does, and ends with the code FAKE_PIP_EXIT (0 unless told). It installs
nothing. With FAKE_PIP_HOLD it first waits, as a slow index makes pip wait (two minutes at most, so
that a stand-in left behind does not linger)."""
import os
import sys
import time

from _fakelog import record, config

record("pip", *sys.argv[1:], executable=sys.executable, pid=os.getpid())
print("Collecting %s" % sys.argv[-1], flush=True)
if config("PIP_HOLD", False):
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        time.sleep(0.1)
sys.exit(config("PIP_EXIT", 0))
