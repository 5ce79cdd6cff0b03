import os
import sys

import pytest

import workerkit


@pytest.fixture
def worker(monkeypatch, tmp_path):
    """The worker module, run in this process with every fake package."""
    saved_env = dict(os.environ)
    monkeypatch.syspath_prepend(workerkit.FAKES_DIR)
    monkeypatch.syspath_prepend(workerkit.WORKER_DIR)
    for key in list(os.environ):
        if key.startswith("FAKE_"):
            monkeypatch.delenv(key)
    monkeypatch.setenv("FAKE_LOG", str(tmp_path / "calls.jsonl"))
    import asr_worker
    yield asr_worker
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
