"""Command line, exit codes and the line protocol, with the worker as a child process."""
import json
import os
import subprocess

import pytest

import workerkit
from workerkit import make_site, fake_env, run_worker, read_log, write_wav

MODES = ["transcribe", "align", "download", "translate", "reading"]


@pytest.fixture
def site(tmp_path):
    return make_site(tmp_path)


@pytest.mark.parametrize("args", [
    ["--models-dir", "m"],                                             # no --engine
    ["--engine", "kana-whisper"],                                      # no --models-dir
    ["--engine", "kana-whisper", "--models-dir", "m", "--bogus", "1"],
    ["--engine", "kana-whisper", "--models-dir", "m", "--mode", "burn"],
    ["--engine", "kana-whisper", "--models-dir", "m", "--device", "tpu"],
    ["--engine", "kana-whisper", "--models-dir", "m", "--start", "ten"],
    ["--engine", "kana-whisper", "--models-dir", "m", "--end", "nan"],
    ["--engine", "kana-whisper", "--models-dir", "m", "--eng", "x"],   # no abbreviations
    ["--engine", "kana-whisper", "--models-dir", "m", "-h"],
])
def test_invalid_command_line_exits_2_with_usage_only(site, tmp_path, args):
    r = run_worker(args, site, cwd=str(tmp_path))
    assert r.returncode == 2
    assert r.stdout == b""
    assert b"usage:" in r.stderr


@pytest.mark.parametrize("mode", MODES)
def test_unknown_engine_in_every_mode(site, tmp_path, mode):
    r = run_worker(["--mode", mode, "--engine", "whisper-tiny", "--models-dir", "m",
                    "--device", "cpu"], site, cwd=str(tmp_path))
    assert r.returncode == 1
    assert r.lines == [{"type": "error", "msg": "RuntimeError: unknown engine whisper-tiny"}]
    assert b"Traceback" in r.stderr


def test_option_given_twice_keeps_last(site, tmp_path):
    r = run_worker(["--engine", "kana-whisper", "--models-dir", "m", "--mode", "download",
                    "--engine", "nope"], site, cwd=str(tmp_path))
    assert r.returncode == 1
    assert r.last["msg"] == "RuntimeError: unknown engine nope"


def test_download_exit_0_with_relative_models_dir_and_environment(site, tmp_path, log):
    r = run_worker(["--mode", "download", "--engine", "kana-whisper", "--models-dir", "models"],
                   site, env=fake_env(log), cwd=str(tmp_path))
    assert r.returncode == 0, r.stderr
    models = os.path.join(str(tmp_path), "models")
    (call,) = read_log(log, "huggingface_hub.snapshot_download")
    assert call["kwargs"]["env"] == {"HF_HOME": models, "HF_HUB_DISABLE_TELEMETRY": "1",
                                     "PYTHONIOENCODING": "utf-8"}
    assert r.lines == [
        {"type": "progress", "msg": "다운로드 시작: sbintuitions/kana-whisper", "pct": 0},
        {"type": "result", "segments": [], "meta": {"path": os.path.join(
            models, "hub", "models--sbintuitions--kana-whisper", "snapshots", "0123abc")}},
    ]


def test_protocol_lines_are_single_json_objects_and_nothing_else(site, tmp_path, log):
    """Library output on stdout (print and raw descriptor writes) lands on stderr."""
    r = run_worker(["--mode", "download", "--engine", "kana-whisper", "--models-dir", "m"],
                   site, env=fake_env(log, noise=True), cwd=str(tmp_path))
    assert r.returncode == 0
    raw_lines = r.stdout.split(b"\n")
    assert raw_lines[-1] == b""
    for raw in raw_lines[:-1]:
        obj = json.loads(raw.decode("utf-8"))
        assert isinstance(obj, dict) and obj["type"] in ("progress", "result", "error")
        assert list(obj)[0] == "type"
    assert "다운로드 시작".encode("utf-8") in r.stdout   # non-ASCII written as is
    assert b"noise from print" in r.stderr
    assert b"noise from descriptor 1" in r.stderr
    assert [o["type"] for o in r.lines] == ["progress", "result"]
    assert list(r.lines[0]) == ["type", "msg", "pct"]
    assert list(r.lines[1]) == ["type", "segments", "meta"]


def test_each_line_is_flushed_as_it_is_written(site, tmp_path, log):
    """The first progress line is readable while the worker still waits, without -u."""
    gate = tmp_path / "gate"
    env = dict(os.environ, PYTHONPATH=site, **fake_env(log, gate=str(gate)))
    p = subprocess.Popen([workerkit.PYTHON, workerkit.WORKER, "--mode", "download",
                          "--engine", "kana-whisper", "--models-dir", "m"],
                         cwd=str(tmp_path), env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        first = json.loads(p.stdout.readline())
        gate.write_text("go")
        rest = p.stdout.read()
    finally:
        p.wait()
    assert first["msg"] == "다운로드 시작: sbintuitions/kana-whisper"
    assert read_log(log, "gate.orphaned") == []
    assert json.loads(rest)["type"] == "result"
    assert p.returncode == 0


def test_missing_audio_file_fails_with_error_line(site, tmp_path):
    r = run_worker(["--engine", "kana-whisper", "--models-dir", "m", "--device", "cpu",
                    "--audio", str(tmp_path / "absent.wav")], site, cwd=str(tmp_path))
    assert r.returncode == 1
    assert len(r.lines) == 1 and r.last["type"] == "error"
    assert r.last["msg"].startswith("LibsndfileError: Error opening ")
    assert "absent.wav" in r.last["msg"]


def test_cuda_requested_without_cuda_fails(site, tmp_path):
    wav = write_wav(tmp_path / "a.wav", seconds=1)
    r = run_worker(["--engine", "kana-whisper", "--models-dir", "m", "--audio", wav],
                   site, cwd=str(tmp_path))
    assert r.returncode == 1
    # Said in the program's language, with the remedy: the processor choice on the page.
    assert r.lines == [{"type": "error", "msg": 'RuntimeError: CUDA를 사용할 수 없습니다. '
                                               '장치에서 "CPU"를 선택해 다시 실행하세요.'}]


def test_wrong_sample_rate_is_refused(site, tmp_path):
    wav = write_wav(tmp_path / "a.wav", seconds=0.5, rate=44100)
    r = run_worker(["--engine", "kana-whisper", "--models-dir", "m", "--device", "cpu",
                    "--audio", wav], site, cwd=str(tmp_path))
    assert r.returncode == 1
    assert r.lines == [{"type": "error",
                        "msg": "RuntimeError: 16kHz mono WAV required (got 44100Hz)"}]
