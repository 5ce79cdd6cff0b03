"""Call recorder shared by the fake engine packages used in the tests.

Every fake call appends one JSON line to the file named by FAKE_LOG.
Behaviour is steered by FAKE_* environment variables holding JSON.
"""
import json
import os


def _plain(value):
    kind = type(value)
    mod = kind.__module__
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, dict):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if mod == "numpy" and kind.__name__ == "ndarray":
        return {"ndarray": list(value.shape), "dtype": str(value.dtype)}
    if mod.startswith("torch") and kind.__name__ == "dtype":
        return str(value)
    if mod.startswith("torch") and kind.__name__ in ("Tensor", "Parameter"):
        return {"tensor": list(value.shape), "dtype": str(value.dtype)}
    name = getattr(value, "fake_name", None)
    if name:
        return name
    return repr(value)


def record(call, *args, **kwargs):
    path = os.environ.get("FAKE_LOG")
    if not path:
        return
    line = {"call": call, "args": [_plain(a) for a in args],
            "kwargs": {k: _plain(v) for k, v in kwargs.items()}}
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(line, ensure_ascii=False) + "\n")


def record_threads(where):
    """Records PyTorch's thread count at a point of the work (an engine's inference)."""
    import torch
    record("torch.threads", where, torch.get_num_threads())


def calls(name):
    path = os.environ.get("FAKE_LOG")
    if not path or not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        entries = [json.loads(line) for line in f if line.strip()]
    return [e for e in entries if e["call"] == name]


def config(name, default=None):
    text = os.environ.get("FAKE_" + name)
    return default if text is None else json.loads(text)


def text_at(i):
    texts = config("TEXTS", [])
    return texts[i] if i < len(texts) else ""
