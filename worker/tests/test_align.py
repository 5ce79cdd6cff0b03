"""Forced alignment: windows around each segment, word times and pass-through."""
import json

import pytest

from workerkit import write_wav, run_inproc, read_log

SEGMENTS = [
    {"start": 2.0, "end": 3.0, "text": "あい", "speaker": None},
    {"start": -2.0, "end": -1.5, "text": "b", "speaker": None},        # before the range
    {"start": 5.0, "end": 4.0, "text": "c", "speaker": None},          # reversed
    {"start": 3.5, "end": 4.0, "text": "d", "speaker": "A", "extra": 1},
    {"start": 5.5, "end": 7.0, "text": "e", "speaker": None},          # runs past the end
]


def align(worker, tmp_path, segments, *extra, device="cpu", seconds=6, bom=False):
    wav = write_wav(tmp_path / "a.wav", seconds=seconds)
    seg_file = tmp_path / "align_job.json"
    seg_file.write_text(json.dumps(segments, ensure_ascii=False),
                        encoding="utf-8-sig" if bom else "utf-8")
    return run_inproc(worker, ["--mode", "align", "--segments", str(seg_file), "--audio", wav,
                               "--engine", "qwen3-forced-aligner-0.6b", "--models-dir",
                               str(tmp_path / "models"), "--device", device] + list(extra))


def window(start, end, offset, audio_s):
    s0 = max(0.0, start - offset - 0.3)
    s1 = min(audio_s, end - offset + 0.3)
    return s0, int(s1 * 16000) - int(s0 * 16000)


def test_windows_word_times_and_untouched_segments(worker, tmp_path, fake, log):
    fake(align=[[["あ", 0.1, 0.25], ["い", 0.3, 0.5]], [], [["e", 0.0, 0.5]]])
    code, lines = align(worker, tmp_path, SEGMENTS, "--start", "1", bom=True)
    assert code == 0, lines
    out = lines[-1]["segments"]

    s0, n0 = window(2.0, 3.0, 1.0, 5.0)
    s4, n4 = window(5.5, 7.0, 1.0, 5.0)
    calls = read_log(log, "Qwen3ForcedAligner.align")
    assert [(c["kwargs"]["text"], c["kwargs"]["audio"]) for c in calls] == [
        ("あい", [{"ndarray": [n0], "dtype": "float32"}, 16000]),
        ("d", [{"ndarray": [window(3.5, 4.0, 1.0, 5.0)[1]], "dtype": "float32"}, 16000]),
        ("e", [{"ndarray": [n4], "dtype": "float32"}, 16000]),
    ]
    assert {c["kwargs"]["language"] for c in calls} == {"Japanese"}

    assert list(out[0]) == ["start", "end", "text", "speaker", "words"]
    assert out[0]["words"] == [
        {"text": "あ", "start": pytest.approx(s0 + 0.1 + 1), "end": pytest.approx(s0 + 0.25 + 1)},
        {"text": "い", "start": pytest.approx(s0 + 0.3 + 1), "end": pytest.approx(s0 + 0.5 + 1)},
    ]
    # window from 0.3 s before the segment, item times counted from there
    assert out[0]["start"] == pytest.approx(2.0 - 0.3 + 0.1)
    assert out[0]["end"] == pytest.approx(2.0 - 0.3 + 0.5)
    assert out[1:4] == SEGMENTS[1:4]          # empty windows and no words: unchanged
    assert "words" not in out[3]
    assert out[4]["start"] == pytest.approx(s4 + 1) and out[4]["end"] == pytest.approx(s4 + 1.5)

    meta = lines[-1]["meta"]
    assert list(meta)[:4] == ["load_s", "infer_s", "timestamps", "diarization"]
    assert (meta["timestamps"], meta["diarization"], meta["audio_s"]) == ("word", False, 5.0)
    assert [(l["msg"], l["pct"]) for l in lines if l["type"] == "progress"] == [
        ("정렬 모델 로딩", None), ("정렬 중 1/5", 0.0), ("정렬 중 2/5", 20.0),
        ("정렬 중 3/5", 40.0), ("정렬 중 4/5", 60.0), ("정렬 중 5/5", 80.0)]


def test_single_segment_reports_zero_percent(worker, tmp_path, fake):
    fake(align=[[]])
    code, lines = align(worker, tmp_path, SEGMENTS[:1])
    assert [(l["msg"], l["pct"]) for l in lines if l["type"] == "progress"] == [
        ("정렬 모델 로딩", None), ("정렬 중 1/1", 0.0)]
    assert lines[-1]["segments"] == SEGMENTS[:1]


def test_empty_segment_list(worker, tmp_path, log):
    code, lines = align(worker, tmp_path, [])
    assert code == 0 and lines[-1]["segments"] == []
    assert read_log(log, "Qwen3ForcedAligner.align") == []


@pytest.mark.parametrize("language,name", [
    ("ja", "Japanese"), ("zh", "Chinese"), ("ko", "Korean"), ("en", "English"),
    ("de", "Japanese"), ("", "Japanese")])
def test_aligner_language(worker, tmp_path, fake, log, language, name):
    fake(align=[[]])
    align(worker, tmp_path, SEGMENTS[:1], "--language", language)
    (call,) = read_log(log, "Qwen3ForcedAligner.align")
    assert call["kwargs"]["language"] == name


@pytest.mark.parametrize("device,dtype,where", [
    ("cuda", "torch.bfloat16", "cuda:0"), ("cpu", "torch.float32", "cpu")])
def test_aligner_loading(worker, tmp_path, fake, fake_cuda, log, device, dtype, where):
    align(worker, tmp_path, SEGMENTS[:1], device=device)
    (load,) = read_log(log, "Qwen3ForcedAligner.from_pretrained")
    assert load["args"] == ["Qwen/Qwen3-ForcedAligner-0.6B"]
    assert load["kwargs"] == {"dtype": dtype, "device_map": where}


def test_align_needs_a_segment_file(worker, tmp_path):
    wav = write_wav(tmp_path / "a.wav", seconds=1)
    code, lines = run_inproc(worker, ["--mode", "align", "--audio", wav, "--engine",
                                      "qwen3-forced-aligner-0.6b", "--models-dir",
                                      str(tmp_path), "--device", "cpu"])
    assert code == 1 and lines[-1]["type"] == "error"
    assert lines[-1]["msg"].startswith("TypeError: ")
