import os
import sys

import pytest

import workerkit


# What a worker process imports anew: the worker and the stand-ins, which (like the real packages)
# read their settings from the environment and act on PyTorch when they are first imported.
_FRESH_MODULES = set(workerkit.PACKAGES) | {"_fakelog", "asr_worker", "engines_extra"}


def _forget_fresh_modules():
    for name in list(sys.modules):
        if name.split(".")[0] in _FRESH_MODULES:
            del sys.modules[name]


@pytest.fixture
def worker(monkeypatch, tmp_path):
    """The worker module, run in this process with every fake package, imported as a new worker
    process would import it."""
    import torch
    saved_env = dict(os.environ)
    saved_threads = torch.get_num_threads()
    monkeypatch.syspath_prepend(workerkit.FAKES_DIR)
    monkeypatch.syspath_prepend(workerkit.WORKER_DIR)
    for key in list(os.environ):
        if key.startswith("FAKE_"):
            monkeypatch.delenv(key)
    monkeypatch.setenv("FAKE_LOG", str(tmp_path / "calls.jsonl"))
    _forget_fresh_modules()
    import asr_worker
    yield asr_worker
    _forget_fresh_modules()
    torch.set_num_threads(saved_threads)
    os.environ.clear()
    os.environ.update(saved_env)


@pytest.fixture
def log(tmp_path):
    return tmp_path / "calls.jsonl"


@pytest.fixture
def fake(monkeypatch):
    """Set FAKE_* steering values for the fake packages (JSON-encoded)."""
    import json

    def setter(**values):
        for key, value in values.items():
            monkeypatch.setenv("FAKE_" + key.upper(), json.dumps(value))
    return setter


@pytest.fixture
def fake_cuda(monkeypatch, worker):
    """Pretend that PyTorch sees one CUDA device."""
    import torch
    from _fakelog import record

    monkeypatch.setattr(torch.cuda, "is_available", lambda: True)
    monkeypatch.setattr(torch.cuda, "get_device_name", lambda *a: "Fake GPU 24GB")
    monkeypatch.setattr(torch.cuda, "reset_peak_memory_stats",
                        lambda *a: record("torch.cuda.reset_peak_memory_stats"))
    monkeypatch.setattr(torch.cuda, "max_memory_allocated", lambda *a: 3 * 2 ** 20)
