import os
import sys
import time

from _fakelog import record, calls, config


def snapshot_download(repo_id=None, **kwargs):
    earlier = len(calls("huggingface_hub.snapshot_download"))
    record("huggingface_hub.snapshot_download", repo_id=repo_id,
           env={k: os.environ.get(k) for k in
                ("HF_HOME", "HF_HUB_DISABLE_TELEMETRY", "PYTHONIOENCODING")},
           **kwargs)
    if config("NOISE", False):
        print("noise from print")
        sys.stdout.flush()
        os.write(1, b"noise from descriptor 1\n")
    gate = config("GATE")
    if gate:
        # No time limit (a busy machine may take long to open it), but a fake left behind by a
        # program that ended does not wait on.
        parent = os.getppid()
        while not os.path.exists(gate):
            if os.getppid() != parent:
                record("gate.orphaned")
                sys.exit(1)
            time.sleep(0.1)
    if earlier < config("HUB_FAILS", 0):
        kind = {"OSError": OSError, "ConnectionError": ConnectionError,
                "ValueError": ValueError}[config("HUB_ERROR", "OSError")]
        raise kind("connection reset (attempt %d)" % (earlier + 1))
    path = os.path.join(os.environ["HF_HOME"], "hub",
                        "models--" + repo_id.replace("/", "--"), "snapshots", "0123abc")
    os.makedirs(path, exist_ok=True)
    for name, content in config("SNAPSHOT_FILES", {}).items():
        with open(os.path.join(path, name), "w", encoding="utf-8") as f:
            f.write(content)
    return path
