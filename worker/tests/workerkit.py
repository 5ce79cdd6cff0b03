"""Helpers for the worker tests: fixture audio, fake package sites and runs."""
import io
import json
import os
import subprocess
import sys

import numpy as np
import soundfile as sf

PYTHON = "/usr/bin/python3"
TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
WORKER_DIR = os.path.dirname(TESTS_DIR)
WORKER = os.path.join(WORKER_DIR, "asr_worker.py")
FAKES_DIR = os.path.join(TESTS_DIR, "fakes")
# A worker run with the fakes takes about a second; a hung one is killed long after any load
# could explain it.
RUN_TIMEOUT_S = 300

# Fake top-level packages; a site leaves out some of them to stand for an
# environment that lacks them.
PACKAGES = ["transformers", "huggingface_hub", "httpx2", "silero_vad", "funasr", "qwen_asr",
            "reazonspeech", "nemo", "pykakasi", "pip"]
MAIN_ENV = ["transformers", "huggingface_hub", "httpx2", "silero_vad", "funasr", "pykakasi", "pip"]
QWEN_ENV = ["transformers", "huggingface_hub", "httpx2", "silero_vad", "qwen_asr", "pip"]
NEMO_ENV = ["transformers", "huggingface_hub", "httpx2", "silero_vad", "reazonspeech", "nemo",
            "pip"]


def write_wav(path, seconds=None, rate=16000, channels=1, data=None):
    """Write a float WAV file; the default content is a ramp (sample i = i / 10**6)."""
    if data is None:
        n = int(round(seconds * rate))
        mono = (np.arange(n, dtype=np.float64) / 1e6).astype(np.float32)
        data = mono if channels == 1 else np.stack([mono] * channels, axis=1)
    sf.write(str(path), data, rate, subtype="FLOAT")
    return str(path)


def make_site(root, packages=PACKAGES, broken=None):
    """A folder for PYTHONPATH with the chosen fakes.

    Packages that are left out get a stand-in that fails to import, so a
    package installed on the machine cannot take their place. `broken` maps a
    dotted module name to source code that replaces it.
    """
    site = os.path.join(str(root), "site")
    os.makedirs(site, exist_ok=True)
    os.symlink(os.path.join(FAKES_DIR, "_fakelog.py"), os.path.join(site, "_fakelog.py"))
    for name in PACKAGES:
        target = os.path.join(site, name)
        if name in packages:
            os.symlink(os.path.join(FAKES_DIR, name), target)
        else:
            os.makedirs(target)
            with open(os.path.join(target, "__init__.py"), "w") as f:
                f.write("raise ModuleNotFoundError(%r)\n" % ("No module named %r" % name))
    for dotted, source in (broken or {}).items():
        parts = dotted.split(".")
        top = os.path.join(site, parts[0])
        if os.path.islink(top):
            os.unlink(top)
        folder = site
        for part in parts:
            folder = os.path.join(folder, part)
            os.makedirs(folder, exist_ok=True)
            init = os.path.join(folder, "__init__.py")
            if not os.path.exists(init):
                open(init, "w").close()
        with open(os.path.join(folder, "__init__.py"), "w") as f:
            f.write(source)
    return site


def fake_env(log, **fake):
    env = {"FAKE_LOG": str(log)}
    for key, value in fake.items():
        env["FAKE_" + key.upper()] = json.dumps(value)
    return env


class Run:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    @property
    def lines(self):
        return [json.loads(line) for line in self.stdout.decode("utf-8").splitlines()]

    @property
    def last(self):
        return self.lines[-1]


def run_worker(args, site, env=None, cwd=None, script=WORKER, unbuffered=True):
    """Run the worker as the application does, with fakes on PYTHONPATH."""
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("FAKE_")}
    full_env["PYTHONPATH"] = site
    full_env["PYTHONUTF8"] = "1"
    full_env["PYTHONIOENCODING"] = "utf-8"
    full_env.update(env or {})
    cmd = [PYTHON] + (["-u"] if unbuffered else []) + [script] + list(args)
    p = subprocess.run(cmd, env=full_env, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT_S)
    return Run(p.returncode, p.stdout, p.stderr)


def read_log(log, call=None):
    if not os.path.exists(str(log)):
        return []
    with open(str(log), encoding="utf-8") as f:
        entries = [json.loads(line) for line in f if line.strip()]
    return [e for e in entries if call is None or e["call"] == call]


def run_inproc(worker, argv):
    """Run the worker in this process; gives (exit code, protocol lines)."""
    out = io.StringIO()
    code = worker.run(argv, out)
    return code, [json.loads(line) for line in out.getvalue().splitlines()]
