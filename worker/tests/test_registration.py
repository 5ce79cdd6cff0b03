"""Which engines each environment can run; the worker as a child process."""
import os
import shutil

import pytest

import workerkit
from workerkit import (make_site, fake_env, run_worker, write_wav, read_log,
                       MAIN_ENV, QWEN_ENV, NEMO_ENV)


def transcribe(tmp_path, site, log, engine, *extra, script=workerkit.WORKER, **fake):
    wav = write_wav(tmp_path / "a.wav", seconds=3)
    fake.setdefault("vad", [[0.5, 1.0]])
    fake.setdefault("texts", ["テスト"])
    fake.setdefault("snapshot_files", {"m.nemo": ""})
    return run_worker(["--engine", engine, "--models-dir", "models", "--device", "cpu",
                       "--audio", wav] + list(extra), site, env=fake_env(log, **fake),
                      cwd=str(tmp_path), script=script)


def not_runnable(engine):
    return [{"type": "error",
             "msg": "RuntimeError: engine %s is not runnable in this environment" % engine}]


@pytest.mark.parametrize("env,runnable,missing", [
    (MAIN_ENV, ["sensevoice-small", "kana-whisper", "buzzasr-japanese"],
     ["qwen3-asr-1.7b", "reazonspeech-nemo-v2", "parakeet-tdt-0.6b-ja"]),
    (QWEN_ENV, ["qwen3-asr-1.7b", "whisper-large-v3"], ["sensevoice-small"]),
    (NEMO_ENV, ["reazonspeech-nemo-v2", "parakeet-tdt-0.6b-ja"],
     ["sensevoice-small", "qwen3-asr-1.7b"]),
])
def test_engines_per_environment(tmp_path, log, env, runnable, missing):
    site = make_site(tmp_path, env)
    for engine in runnable:
        r = transcribe(tmp_path, site, log, engine)
        assert r.returncode == 0, r.stderr.decode()
        assert r.last["segments"] == [{"start": 0.5, "end": 1.0, "text": "テスト",
                                       "speaker": None}]
    for engine in missing:
        r = transcribe(tmp_path, site, log, engine)
        assert (r.returncode, r.lines) == (1, not_runnable(engine))


def test_translator_is_not_a_recognition_engine(tmp_path, log):
    r = transcribe(tmp_path, make_site(tmp_path), log, "nllb-200-distilled-600m")
    assert (r.returncode, r.lines) == (1, not_runnable("nllb-200-distilled-600m"))


def test_time_range_offsets_reported_times(tmp_path, log):
    wav = write_wav(tmp_path / "long.wav", seconds=62.5)
    r = run_worker(["--engine", "kana-whisper", "--models-dir", "models", "--device", "cpu",
                    "--audio", wav, "--start", "60"], make_site(tmp_path, MAIN_ENV),
                   env=fake_env(log, vad=[[2.0, 2.5]], texts=["x"]), cwd=str(tmp_path))
    assert r.returncode == 0
    assert r.last["segments"] == [{"start": 62.0, "end": 62.5, "text": "x", "speaker": None}]
    assert r.last["meta"]["audio_s"] == 2.5


def test_any_error_of_the_reazonspeech_import_skips_it(tmp_path, log):
    site = make_site(tmp_path, NEMO_ENV,
                     broken={"reazonspeech.nemo.asr": "raise RuntimeError('no GPU driver')\n"})
    r = transcribe(tmp_path, site, log, "reazonspeech-nemo-v2")
    assert (r.returncode, r.lines) == (1, not_runnable("reazonspeech-nemo-v2"))
    assert transcribe(tmp_path, site, log, "parakeet-tdt-0.6b-ja").returncode == 0


@pytest.mark.parametrize("module", ["nemo.collections.asr", "funasr", "qwen_asr"])
def test_other_errors_of_engine_imports_stop_the_worker(tmp_path, log, module):
    site = make_site(tmp_path, broken={module: "raise RuntimeError('broken install')\n"})
    r = run_worker(["--mode", "download", "--engine", "kana-whisper", "--models-dir", "m"],
                   site, env=fake_env(log), cwd=str(tmp_path))
    assert (r.returncode, r.lines) == (1, [{"type": "error",
                                            "msg": "RuntimeError: broken install"}])


def test_worker_runs_without_engines_extra(tmp_path, log):
    alone = tmp_path / "alone"
    alone.mkdir()
    script = shutil.copy(workerkit.WORKER, str(alone / "asr_worker.py"))
    site = make_site(tmp_path)
    assert transcribe(tmp_path, site, log, "kana-whisper", script=script).returncode == 0
    r = transcribe(tmp_path, site, log, "sensevoice-small", script=script)
    assert (r.returncode, r.lines) == (1, not_runnable("sensevoice-small"))


def test_subprocess_transcription_protocol(tmp_path, log):
    r = transcribe(tmp_path, make_site(tmp_path, MAIN_ENV), log, "whisper-large-v3-turbo")
    assert r.returncode == 0
    assert [l["type"] for l in r.lines] == ["progress", "progress", "progress", "result"]
    assert r.lines[2] == {"type": "progress", "msg": "추론 중 (1개 구간)", "pct": 0}
    assert "추론 중".encode("utf-8") in r.stdout
