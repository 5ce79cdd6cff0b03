import sys

from _fakelog import record

record("pip", *sys.argv[1:])
