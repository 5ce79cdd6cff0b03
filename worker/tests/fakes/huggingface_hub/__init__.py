"""Stand-in for huggingface_hub.snapshot_download, following the real function (1.x, 2.x).

Like the real package it reads its settings (the cache folder, offline mode, the server) from the
environment once, when it is first imported (constants.py); the repository is cached under
constants.HF_HUB_CACHE and each call records the cache, server and offline mode it used.

The hub's repository is FAKE_SNAPSHOT_FILES (name -> content). Online, a call resolves the commit,
records it under refs/main, records the repository's whole file list under trees/<commit>.json
(kept once written), fetches the files that its patterns select and answers the snapshot folder.
When the hub cannot be reached (FAKE_HUB_OFFLINE, offline mode, or an HTTP error answered by the
hub), the cached snapshot is answered only if the recorded file list shows every file that this
call's patterns select; otherwise IncompleteSnapshotError. Without a cached snapshot the hub's own
error is raised for a missing or refused repository, LocalEntryNotFoundError for anything else.

FAKE_HUB_FAILS calls fail first with FAKE_HUB_ERROR: a built-in error ("OSError",
"ConnectionError", "ValueError"), an error of the HTTP client (httpx2's "RemoteProtocolError",
"ReadTimeout", ...) or RemoteEntryNotFoundError is raised while the files are fetched;
"OfflineModeIsEnabled" or the name of another of the hub's HTTP errors is the hub's answer to the
repository look-up. HTTP errors carry the status FAKE_HUB_STATUS and the headers FAKE_HUB_HEADERS.
"""
import hashlib
import json
import os
import sys
import time
from fnmatch import fnmatchcase

import httpx2

from _fakelog import record, calls, config

from . import constants, errors

COMMIT = "0123abc"
REVISION = "main"


def _patterns(patterns):
    if patterns is None:
        return None
    if isinstance(patterns, str):
        patterns = [patterns]
    return [p + "*" if p.endswith("/") else p for p in (q.replace("\\", "/") for q in patterns)]


def filter_repo_objects(items, allow_patterns=None, ignore_patterns=None):
    allow, ignore = _patterns(allow_patterns), _patterns(ignore_patterns)
    for path in items:
        if allow is not None and not any(fnmatchcase(path, p) for p in allow):
            continue
        if ignore is not None and any(fnmatchcase(path, p) for p in ignore):
            continue
        yield path


def _failure(attempt):
    if attempt >= config("HUB_FAILS", 0):
        return None
    kind = config("HUB_ERROR", "OSError")
    message = "connection reset (attempt %d)" % (attempt + 1)
    builtin = {"OSError": OSError, "ConnectionError": ConnectionError, "ValueError": ValueError,
               "OfflineModeIsEnabled": errors.OfflineModeIsEnabled}
    if kind in builtin:
        return builtin[kind](message)
    if hasattr(httpx2, kind):
        return getattr(httpx2, kind)(message)
    response = errors.Response(config("HUB_STATUS", 404), config("HUB_HEADERS", {}))
    return getattr(errors, kind)(message, response=response)


def _tree_path(storage):
    return os.path.join(storage, "trees", COMMIT + ".json")


def _read_tree(storage):
    try:
        with open(_tree_path(storage), encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return None
    if data.get("format_version") != 1:
        return None
    return data["files"]


def _write_tree(storage, files):
    tree = {name: {"size": len(content.encode("utf-8")),
                   "blob_id": hashlib.sha1(content.encode("utf-8")).hexdigest()}
            for name, content in files.items()}
    os.makedirs(os.path.dirname(_tree_path(storage)), exist_ok=True)
    with open(_tree_path(storage), "w", encoding="utf-8") as f:
        json.dump({"format_version": 1, "files": tree}, f, indent=2)
    return tree


def _raise_if_incomplete(storage, snapshot, repo_id, allow_patterns, ignore_patterns, cause):
    tree = _read_tree(storage)
    if tree is None:
        return
    expected = filter_repo_objects(tree, allow_patterns, ignore_patterns)
    missing = [p for p in expected if not os.path.isfile(os.path.join(snapshot, *p.split("/")))]
    if not missing:
        return
    raise errors.IncompleteSnapshotError(
        "The cached snapshot for '%s' (revision '%s', commit %s) is incomplete: %d file(s) are "
        "missing (%s). The Hub could not be reached (%s: %s). Re-run the download with network "
        "access to complete the snapshot."
        % (repo_id, REVISION, COMMIT, len(missing), ", ".join(missing[:3]),
           type(cause).__name__, cause),
        snapshot_path=snapshot) from cause


def _from_cache(storage, repo_id, allow_patterns, ignore_patterns, cause):
    ref = os.path.join(storage, "refs", REVISION)
    if os.path.exists(ref):
        with open(ref) as f:
            commit = f.read()
        snapshot = os.path.join(storage, "snapshots", commit)
        if os.path.exists(snapshot):
            _raise_if_incomplete(storage, snapshot, repo_id, allow_patterns, ignore_patterns, cause)
            return snapshot
    if isinstance(cause, errors.OfflineModeIsEnabled):
        raise errors.LocalEntryNotFoundError(
            "Cannot find an appropriate cached snapshot folder for the specified revision on the "
            "local disk and outgoing traffic has been disabled. To enable repo look-ups and "
            "downloads online, set 'HF_HUB_OFFLINE=0' as environment variable.") from cause
    if isinstance(cause, errors.RepositoryNotFoundError) or (
            isinstance(cause, errors.HfHubHTTPError) and cause.response.status_code == 401):
        raise cause
    raise errors.LocalEntryNotFoundError(
        "Got: %s: %s\nAn error happened while trying to locate the files on the Hub, and we "
        "cannot find the appropriate snapshot folder for the specified revision on the local "
        "disk. Please check your internet connection and try again."
        % (type(cause).__name__, cause)) from cause


def snapshot_download(repo_id=None, **kwargs):
    allow_patterns = kwargs.get("allow_patterns")
    ignore_patterns = kwargs.get("ignore_patterns")
    earlier = len(calls("huggingface_hub.snapshot_download"))
    record("huggingface_hub.snapshot_download", repo_id=repo_id,
           env={k: os.environ.get(k) for k in
                ("HF_HOME", "HF_HUB_DISABLE_TELEMETRY", "PYTHONIOENCODING")},
           used={"cache": constants.HF_HUB_CACHE, "endpoint": constants.ENDPOINT,
                 "offline": constants.HF_HUB_OFFLINE},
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

    cache_dir = kwargs.get("cache_dir") or constants.HF_HUB_CACHE
    storage = os.path.join(cache_dir, "models--" + repo_id.replace("/", "--"))
    failure = _failure(earlier)

    # The repository look-up: a hub that cannot be reached, or an HTTP error it answers, sends the
    # call to the disk cache.
    cause = None
    if constants.HF_HUB_OFFLINE:
        cause = errors.OfflineModeIsEnabled(
            "Cannot reach the Hub: offline mode is enabled (HF_HUB_OFFLINE=1).")
    elif config("HUB_OFFLINE", False):
        cause = ConnectionError("[Errno 101] Network is unreachable")
    elif isinstance(failure, errors.OfflineModeIsEnabled):
        cause = failure
    elif isinstance(failure, errors.RevisionNotFoundError):
        raise failure
    elif isinstance(failure, errors.HfHubHTTPError) and not isinstance(
            failure, errors.RemoteEntryNotFoundError):
        cause = failure
    if cause is not None:
        return _from_cache(storage, repo_id, allow_patterns, ignore_patterns, cause)

    files = config("SNAPSHOT_FILES", {})
    ref = os.path.join(storage, "refs", REVISION)
    os.makedirs(os.path.dirname(ref), exist_ok=True)
    with open(ref, "w") as f:
        f.write(COMMIT)
    tree = _read_tree(storage) or _write_tree(storage, files)
    if failure is not None:
        raise failure
    snapshot = os.path.join(storage, "snapshots", COMMIT)
    os.makedirs(snapshot, exist_ok=True)
    for name in filter_repo_objects(tree, allow_patterns, ignore_patterns):
        target = os.path.join(snapshot, *name.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(files.get(name, ""))
    return snapshot
