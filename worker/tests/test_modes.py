"""The download, translate and reading modes."""
import email.utils
import json
import os
import signal
import subprocess
import sys
import time

import pytest

import workerkit
from workerkit import run_inproc, read_log, make_site, fake_env, run_worker, MAIN_ENV


def download(worker, tmp_path, engine):
    return run_inproc(worker, ["--mode", "download", "--engine", engine,
                               "--models-dir", str(tmp_path / "models")])


@pytest.fixture
def pauses(worker, monkeypatch):
    """The pauses that the download makes between attempts, recorded instead of slept."""
    asked = []
    monkeypatch.setattr(worker, "_sleep", asked.append)
    return asked


# ---------------------------------------------------------------- download

@pytest.mark.parametrize("engine,patterns", [
    ("qwen3-asr-1.7b", None),
    ("qwen3-forced-aligner-0.6b", None),
    ("parakeet-tdt-0.6b-ja", ["*.nemo"]),
    ("whisper-large-v3", ["*.json", "model.safetensors", "*.txt", "tokenizer.json"]),
    ("nllb-200-distilled-600m", ["*.json", "pytorch_model.bin", "sentencepiece.bpe.model"]),
    ("sensevoice-small", ["*.json", "*.pt", "*.model", "*.yaml", "*.py", "*.mvn", "*.txt"]),
])
def test_download_patterns(worker, tmp_path, log, engine, patterns):
    code, lines = download(worker, tmp_path, engine)
    assert code == 0
    (call,) = read_log(log, "huggingface_hub.snapshot_download")
    assert call["kwargs"]["repo_id"] == worker.REPOS[engine]
    assert call["kwargs"]["allow_patterns"] == patterns
    assert lines[0] == {"type": "progress", "msg": "다운로드 시작: %s" % worker.REPOS[engine],
                        "pct": 0}
    assert lines[-1]["segments"] == [] and list(lines[-1]["meta"]) == ["path"]


@pytest.mark.parametrize("fails,error,code,calls,retries", [
    (2, "OSError", 0, 3, 2),
    (1, "ConnectionError", 0, 2, 1),
    (3, "OSError", 1, 3, 2),
    (1, "ValueError", 1, 1, 0),       # not a network error: no retry
    # The pinned hub's HTTP client (httpx2): a connection cut in the middle of a file, a stalled
    # read. Its errors are not OSErrors.
    (2, "RemoteProtocolError", 0, 3, 2),
    (1, "ReadTimeout", 0, 2, 1),
    (3, "RemoteProtocolError", 1, 3, 2),
])
def test_download_retries(worker, tmp_path, fake, log, pauses, fails, error, code, calls,
                          retries):
    fake(hub_fails=fails, hub_error=error)
    rc, lines = download(worker, tmp_path, "kana-whisper")
    assert rc == code
    assert len(read_log(log, "huggingface_hub.snapshot_download")) == calls
    retry_lines = [l for l in lines if l["type"] == "progress" and l["msg"].startswith("재시도")]
    assert retry_lines == [{"type": "progress", "msg": "재시도: connection reset (attempt %d)" % i,
                            "pct": None} for i in range(1, retries + 1)]
    assert pauses == []  # a network error is tried again at once
    if code:
        assert lines[-1] == {"type": "error",
                             "msg": "%s: connection reset (attempt %d)" % (error, calls)}
    else:
        assert lines[-1]["type"] == "result"


@pytest.mark.parametrize("error,status,raised", [
    ("RepositoryNotFoundError", 404, "RepositoryNotFoundError: "),
    ("RepositoryNotFoundError", 401, "RepositoryNotFoundError: "),
    ("GatedRepoError", 403, "GatedRepoError: "),
    ("GatedRepoError", 401, "GatedRepoError: "),
    ("RevisionNotFoundError", 404, "RevisionNotFoundError: "),
    ("RemoteEntryNotFoundError", 404, "RemoteEntryNotFoundError: "),
    ("HfHubHTTPError", 401, "HfHubHTTPError: "),
    # The hub wraps other refusals of the repository look-up in LocalEntryNotFoundError.
    ("DisabledRepoError", 403, "LocalEntryNotFoundError: "),
    ("HfHubHTTPError", 403, "LocalEntryNotFoundError: "),
    # Offline mode forbids every request; the hub answers, in its own words, what its cache lacks.
    ("OfflineModeIsEnabled", None, "LocalEntryNotFoundError: Cannot find an appropriate cached "
                                   "snapshot folder"),
])
def test_download_fails_at_once_when_a_retry_cannot_mend(
        worker, tmp_path, fake, log, pauses, error, status, raised):
    fake(hub_fails=3, hub_error=error, hub_status=status)
    rc, lines = download(worker, tmp_path, "kana-whisper")
    assert rc == 1
    assert len(read_log(log, "huggingface_hub.snapshot_download")) == 1
    assert [l for l in lines if l["type"] == "progress" and l["msg"].startswith("재시도")] == []
    assert lines[-1]["type"] == "error"
    assert lines[-1]["msg"].startswith(raised)
    if status is not None:
        assert "connection reset (attempt 1)" in lines[-1]["msg"]


@pytest.mark.parametrize("steer,waits", [
    # A busy hub is given time: what it asks for (seconds or a date), else a doubling pause.
    ({"hub_error": "HfHubHTTPError", "hub_status": 503}, [2.0, 4.0]),
    ({"hub_error": "HfHubHTTPError", "hub_status": 500}, [2.0, 4.0]),
    ({"hub_error": "HfHubHTTPError", "hub_status": 429}, [2.0, 4.0]),
    ({"hub_error": "HfHubHTTPError", "hub_status": 429, "hub_headers": {"Retry-After": "7"}},
     [7.0, 7.0]),
    ({"hub_error": "HfHubHTTPError", "hub_status": 503, "hub_headers": {"retry-after": " 30 "}},
     [30.0, 30.0]),
    ({"hub_error": "HfHubHTTPError", "hub_status": 429, "hub_headers": {"Retry-After": "soon"}},
     [2.0, 4.0]),
    # Anything else that the network can mend is asked again at once.
    ({"hub_error": "HfHubHTTPError", "hub_status": 408}, []),
    ({"hub_offline": True}, []),
])
def test_download_retries_what_the_network_can_mend(worker, tmp_path, fake, log, pauses, steer,
                                                    waits):
    fake(hub_fails=3, **steer)
    rc, lines = download(worker, tmp_path, "kana-whisper")
    assert rc == 1
    assert len(read_log(log, "huggingface_hub.snapshot_download")) == 3
    retries = [l for l in lines if l["type"] == "progress" and l["msg"].startswith("재시도: ")]
    assert len(retries) == 2
    assert pauses == waits
    assert lines[-1]["msg"].startswith("LocalEntryNotFoundError: ")


def test_retry_after_as_a_date_is_the_time_until_then(worker):
    now = time.time()
    date = email.utils.formatdate(now + 90, usegmt=True)
    assert worker._retry_after_seconds({"Retry-After": date}, now=now) == pytest.approx(90, abs=1)
    past = email.utils.formatdate(now - 90, usegmt=True)
    assert worker._retry_after_seconds({"Retry-After": past}, now=now) == 0.0


def test_download_is_not_retried_when_the_hub_asks_for_too_long_a_wait(
        worker, tmp_path, fake, log, pauses):
    fake(hub_fails=3, hub_error="HfHubHTTPError", hub_status=429,
         hub_headers={"Retry-After": "3600"})
    rc, lines = download(worker, tmp_path, "kana-whisper")
    assert rc == 1
    assert len(read_log(log, "huggingface_hub.snapshot_download")) == 1
    assert pauses == []
    assert lines[-1]["msg"].startswith("LocalEntryNotFoundError: ")


def test_download_really_waits_before_asking_a_busy_hub_again(worker, tmp_path, fake, log):
    fake(hub_fails=1, hub_error="HfHubHTTPError", hub_status=503,
         hub_headers={"Retry-After": "1"})
    t0 = time.monotonic()
    rc, lines = download(worker, tmp_path, "kana-whisper")
    assert rc == 0, lines
    assert time.monotonic() - t0 >= 1.0


def test_fake_hub_errors_derive_from_the_pinned_hubs_http_client(worker):
    import httpx2
    from huggingface_hub import errors
    assert issubclass(errors.HfHubHTTPError, httpx2.HTTPError)
    assert issubclass(errors.HfHubHTTPError, OSError)
    assert errors.HTTPError is httpx2.HTTPError
    assert issubclass(httpx2.RemoteProtocolError, httpx2.HTTPError)
    assert not issubclass(httpx2.RemoteProtocolError, OSError)
    assert issubclass(errors.OfflineModeIsEnabled, ConnectionError)


# ---------------------------------------------------------------- the user's own hub settings

def fresh_hub_constants():
    for name in [m for m in sys.modules if m.split(".")[0] == "huggingface_hub"]:
        del sys.modules[name]
    from huggingface_hub import constants
    return constants


@pytest.mark.parametrize("settings,cache,offline,endpoint", [
    ({}, "{xdg}/huggingface/hub", False, "https://huggingface.co"),
    ({"HF_HOME": "{home}"}, "{home}/hub", False, "https://huggingface.co"),
    ({"HF_HOME": "{home}", "HUGGINGFACE_HUB_CACHE": "{legacy}"}, "{legacy}", False,
     "https://huggingface.co"),
    ({"HF_HOME": "{home}", "HUGGINGFACE_HUB_CACHE": "{legacy}", "HF_HUB_CACHE": "{cache}"},
     "{cache}", False, "https://huggingface.co"),
    ({"HF_HUB_OFFLINE": "1"}, "{xdg}/huggingface/hub", True, "https://huggingface.co"),
    ({"TRANSFORMERS_OFFLINE": "yes"}, "{xdg}/huggingface/hub", True, "https://huggingface.co"),
    ({"HF_ENDPOINT": "http://mirror.test/"}, "{xdg}/huggingface/hub", False, "http://mirror.test"),
    ({"HUGGINGFACE_CO_STAGING": "1"}, "{xdg}/huggingface/hub", False,
     "https://hub-ci.huggingface.co"),
])
def test_fake_hub_reads_its_settings_at_import_as_the_library_does(
        worker, tmp_path, monkeypatch, settings, cache, offline, endpoint):
    places = {k: str(tmp_path / k) for k in ("xdg", "home", "legacy", "cache")}
    for name in ("HF_HOME", "HF_HUB_CACHE", "HUGGINGFACE_HUB_CACHE", "HF_HUB_OFFLINE",
                 "TRANSFORMERS_OFFLINE", "HF_ENDPOINT", "HUGGINGFACE_CO_STAGING"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("XDG_CACHE_HOME", places["xdg"])
    for name, value in settings.items():
        monkeypatch.setenv(name, value.format(**places))
    constants = fresh_hub_constants()
    assert (constants.HF_HUB_CACHE, constants.HF_HUB_OFFLINE, constants.ENDPOINT) == (
        cache.format(**places), offline, endpoint)
    # Read once: a later change does not reach the imported hub.
    monkeypatch.setenv("HF_HUB_CACHE", str(tmp_path / "later"))
    import huggingface_hub.constants
    assert huggingface_hub.constants.HF_HUB_CACHE == cache.format(**places)


# The settings of huggingface_hub (0.36 to 2.x) and transformers (4.x) that change where the
# model files are kept, which server they come from, or whether they are fetched at all.
USER_HUB_SETTINGS = {
    "HF_HUB_CACHE": "{other}",
    "HUGGINGFACE_HUB_CACHE": "{other}",
    "HF_HUB_OFFLINE": "1",
    "TRANSFORMERS_OFFLINE": "1",
    "HF_ENDPOINT": "http://127.0.0.1:9",
    "HUGGINGFACE_CO_STAGING": "1",
    "HUGGINGFACE_CO_RESOLVE_ENDPOINT": "http://127.0.0.1:9",
    "HF_HUB_ENABLE_HF_TRANSFER": "1",
    "TRANSFORMERS_CACHE": "{other}",
    "PYTORCH_TRANSFORMERS_CACHE": "{other}",
    "PYTORCH_PRETRAINED_BERT_CACHE": "{other}",
}


@pytest.mark.parametrize("name", sorted(USER_HUB_SETTINGS))
def test_download_goes_to_the_models_folder_whatever_the_users_hub_settings(
        worker, tmp_path, log, monkeypatch, name):
    other = tmp_path / "users-own-cache"
    monkeypatch.setenv(name, USER_HUB_SETTINGS[name].format(other=other))
    code, lines = download(worker, tmp_path, "kana-whisper")
    assert code == 0, lines
    hub = os.path.join(str(tmp_path / "models"), "hub")
    (call,) = read_log(log, "huggingface_hub.snapshot_download")
    assert call["kwargs"]["used"] == {"cache": hub, "endpoint": "https://huggingface.co",
                                      "offline": False}
    assert lines[-1]["meta"]["path"] == os.path.join(
        hub, "models--sbintuitions--kana-whisper", "snapshots", "0123abc")
    assert not other.exists()
    # What the worker hands on to the processes that it starts.
    assert name not in os.environ or name == "HF_HUB_CACHE"
    assert os.environ["HF_HUB_CACHE"] == hub


# ---------------------------------------------------------------- translate

def translate(worker, tmp_path, items, *extra, device="cuda"):
    path = tmp_path / "items.json"
    path.write_text(json.dumps(items, ensure_ascii=False), encoding="utf-8-sig")
    return run_inproc(worker, ["--mode", "translate", "--segments", str(path),
                               "--engine", "nllb-200-distilled-600m",
                               "--models-dir", str(tmp_path / "models"),
                               "--device", device] + list(extra))


def test_translate_batches_and_progress(worker, tmp_path, log):
    ids = [1, "two", None, {"k": [3]}] + list(range(5, 18))
    items = [{"id": i, "text": "文%d" % n} for n, i in enumerate(ids)]
    code, lines = translate(worker, tmp_path, items, "--src-lang", "eng_Latn",
                            "--tgt-lang", "fra_Latn")
    assert code == 0, lines
    progress = [(l["msg"], l["pct"]) for l in lines if l["type"] == "progress"]
    assert progress == [("번역 모델 로딩", None), ("번역 중 16/17", 16 / 17 * 100),
                        ("번역 중 17/17", 100.0)]
    assert lines[-1]["segments"] == [{"id": i, "text": "[ko] 文%d" % n}
                                     for n, i in enumerate(ids)]
    tok = read_log(log, "AutoTokenizer.from_pretrained")[0]
    assert tok["args"] == ["facebook/nllb-200-distilled-600M"]
    assert tok["kwargs"] == {"src_lang": "eng_Latn"}
    assert read_log(log, "AutoTokenizer.convert_tokens_to_ids")[0]["args"] == ["fra_Latn"]
    calls = read_log(log, "AutoTokenizer.__call__")
    assert [len(c["args"][0]) for c in calls] == [16, 1]
    assert calls[0]["kwargs"] == {"return_tensors": "pt", "padding": True, "truncation": True,
                                  "max_length": 256}
    gens = read_log(log, "AutoModelForSeq2SeqLM.generate")
    assert [{k: v for k, v in g["kwargs"].items() if k != "texts"} for g in gens] == [
        {"forced_bos_token_id": 256098, "num_beams": 4, "max_new_tokens": 256}] * 2
    assert read_log(log, "AutoTokenizer.batch_decode")[0]["kwargs"] == {
        "skip_special_tokens": True}


def test_translate_without_cuda_runs_on_the_processor(worker, tmp_path, log):
    code, lines = translate(worker, tmp_path, [{"id": 1, "text": "a"}], device="cuda")
    assert code == 0
    assert list(lines[-1]["meta"]) == ["load_s", "infer_s", "device"]
    assert lines[-1]["meta"]["device"] == "cpu"
    assert read_log(log, "AutoModelForSeq2SeqLM.from_pretrained")[0]["kwargs"] == {
        "dtype": "torch.float32"}
    assert read_log(log, "AutoModelForSeq2SeqLM.to")[0]["args"] == ["cpu"]
    assert len(read_log(log, "AutoModelForSeq2SeqLM.eval")) == 1


def test_translate_on_cuda(worker, tmp_path, fake_cuda, log):
    code, lines = translate(worker, tmp_path, [{"id": 1, "text": "a"}], device="cuda")
    assert lines[-1]["meta"]["device"] == "cuda"
    assert read_log(log, "AutoModelForSeq2SeqLM.from_pretrained")[0]["kwargs"] == {
        "dtype": "torch.float16"}
    assert read_log(log, "encoding.to")[0]["args"] == ["cuda"]


def test_translate_cpu_device_ignores_cuda(worker, tmp_path, fake_cuda):
    code, lines = translate(worker, tmp_path, [{"id": 1, "text": "a"}], device="cpu")
    assert lines[-1]["meta"]["device"] == "cpu"


def test_translate_empty_list(worker, tmp_path, log):
    code, lines = translate(worker, tmp_path, [])
    assert code == 0
    assert lines[-1]["segments"] == []
    assert read_log(log, "AutoModelForSeq2SeqLM.generate") == []


# ---------------------------------------------------------------- reading

def test_reading(worker, tmp_path, log):
    path = tmp_path / "items.json"
    path.write_text(json.dumps([{"id": 7, "text": "カタカナと漢字"}, {"id": "x", "text": ""}],
                               ensure_ascii=False), encoding="utf-8")
    code, lines = run_inproc(worker, ["--mode", "reading", "--segments", str(path),
                                      "--engine", "nllb-200-distilled-600m",
                                      "--models-dir", str(tmp_path)])
    assert code == 0
    assert lines == [{"type": "result", "meta": {},
                      "segments": [{"id": 7, "text": "かたかなとかんじ"},
                                   {"id": "x", "text": ""}]}]


@pytest.mark.parametrize("pip_exit,error", [
    # pip ran, yet the converter cannot be imported.
    (0, "ModuleNotFoundError: No module named 'pykakasi'"),
    (1, "CalledProcessError: Command '['%s', '-m', 'pip', 'install', '--no-warn-script-location', "
        "'--disable-pip-version-check', 'pykakasi']' returned non-zero exit status 1."
        % workerkit.PYTHON),
])
def test_reading_without_pykakasi_installs_it_with_the_workers_own_pip(
        tmp_path, log, pip_exit, error):
    site = make_site(tmp_path, [p for p in MAIN_ENV if p != "pykakasi"])
    path = tmp_path / "items.json"
    path.write_text('[{"id": 1, "text": "日本"}]', encoding="utf-8")
    r = run_worker(["--mode", "reading", "--segments", str(path), "--engine",
                    "nllb-200-distilled-600m", "--models-dir", "m"], site,
                   env=fake_env(log, pip_exit=pip_exit), cwd=str(tmp_path))
    assert r.returncode == 1
    assert r.lines == [{"type": "progress", "msg": "pykakasi 설치 중", "pct": None},
                       {"type": "error", "msg": error}]
    (pip,) = read_log(log, "pip")
    assert pip["args"] == ["install", "--no-warn-script-location",
                           "--disable-pip-version-check", "pykakasi"]
    assert pip["kwargs"]["executable"] == workerkit.PYTHON
    # pip talks on its standard output; the worker's carries protocol lines only.
    assert b"Collecting pykakasi" in r.stderr


def process_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def test_pip_ends_with_the_worker(tmp_path, log):
    """A worker killed while pip installs (the program killed, or the job cancelled) takes pip
    with it."""
    site = make_site(tmp_path, [p for p in MAIN_ENV if p != "pykakasi"])
    path = tmp_path / "items.json"
    path.write_text('[{"id": 1, "text": "日本"}]', encoding="utf-8")
    env = dict(os.environ, PYTHONPATH=site, **fake_env(log, pip_hold=True))
    p = subprocess.Popen([workerkit.PYTHON, workerkit.WORKER, "--mode", "reading", "--segments",
                          str(path), "--engine", "nllb-200-distilled-600m", "--models-dir", "m"],
                         cwd=str(tmp_path), env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while not read_log(log, "pip") and time.monotonic() < deadline and p.poll() is None:
            time.sleep(0.05)
        calls = read_log(log, "pip")
        assert calls, "the worker never started pip"
    finally:
        p.kill()
        p.wait()
    pid = calls[0]["kwargs"]["pid"]
    deadline = time.monotonic() + 60
    while process_alive(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    alive = process_alive(pid)
    if alive:
        os.kill(pid, signal.SIGKILL)
    assert not alive, "pip outlived the worker by a minute"

