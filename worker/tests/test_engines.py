"""Recognition engines through the fake model packages, in this process."""
import os

import pytest
import torch

from workerkit import write_wav, run_inproc, read_log

META_KEYS = ["load_s", "infer_s", "timestamps", "diarization", "cpu", "cpu_threads",
             "ram_peak_mb", "total_s", "audio_s", "device", "gpu", "vram_peak_mb", "torch"]
REGION_BY_REGION = ["buzzasr-japanese", "sensevoice-small", "reazonspeech-nemo-v2",
                    "parakeet-tdt-0.6b-ja"]
ALL_ASR = ["whisper-large-v3", "whisper-large-v3-turbo", "kotoba-whisper-v2.1",
           "kotoba-whisper-v2.2", "kana-whisper", "qwen3-asr-1.7b"] + REGION_BY_REGION


def transcribe(worker, tmp_path, engine, *extra, device="cpu", seconds=4):
    wav = write_wav(tmp_path / "a.wav", seconds=seconds)
    return run_inproc(worker, ["--engine", engine, "--models-dir", str(tmp_path / "models"),
                               "--device", device, "--audio", wav] + list(extra))


def one(log, call):
    (entry,) = read_log(log, call)
    return entry


@pytest.fixture
def nemo_snapshot(fake):
    fake(snapshot_files={"b.nemo": "", "a.nemo": "", "README.md": ""})


def cpu_name_from_proc():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.split(":")[0].strip() == "model name":
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return None


# ---------------------------------------------------------------- speech regions

@pytest.mark.parametrize("engine", ALL_ASR)
def test_regions_become_segments_with_offset_and_blank_ones_dropped(
        worker, tmp_path, fake, log, nemo_snapshot, engine):
    fake(vad=[[0.5, 1.0], [1.25, 2.0], [2.5, 2.75]], texts=["  こんにちは ", " \n ", "世界"])
    code, lines = transcribe(worker, tmp_path, engine, "--start", "1")
    assert code == 0, lines
    assert lines[-1]["segments"] == [
        {"start": 1.5, "end": 2.0, "text": "こんにちは", "speaker": None},
        {"start": 3.5, "end": 3.75, "text": "世界", "speaker": None},
    ]
    vad = one(log, "silero_vad.get_speech_timestamps")
    assert vad["args"][0] == {"tensor": [48000], "dtype": "torch.float32"}
    assert vad["kwargs"] == {"sampling_rate": 16000, "min_silence_duration_ms": 500,
                             "speech_pad_ms": 150, "max_speech_duration_s": 28.0,
                             "return_seconds": False}
    assert len(read_log(log, "silero_vad.load_silero_vad")) == 1


def test_region_times_keep_the_detectors_sample_precision(worker, tmp_path, fake, log):
    # Speech found from sample 1001 to 37531 and from 40001 to 48000: seconds from the detector
    # would be rounded to a tenth (0.1, 2.3, 2.5, 3.0). 1001 / 16000 * 16000 falls just short of
    # 1001, so the region's clip must not be cut towards zero.
    fake(vad=[[1001 / 16000, 37531 / 16000], [40001 / 16000, 3.0]], texts=["a", "b"])
    code, lines = transcribe(worker, tmp_path, "reazonspeech-nemo-v2", "--start", "0.5")
    assert code == 0, lines
    assert [(s["start"], s["end"]) for s in lines[-1]["segments"]] == [
        (0.5 + 1001 / 16000, 0.5 + 37531 / 16000), (0.5 + 40001 / 16000, 3.5)]
    audio = read_log(log, "reazonspeech.audio_from_numpy")
    assert [a["args"][0]["ndarray"] for a in audio] == [[37531 - 1001], [48000 - 40001]]


def test_fake_vad_rounds_seconds_as_the_library_does(worker, fake):
    # Asked for seconds, silero-vad rounds to `time_resolution` decimals (one by default) and keeps
    # the end inside the audio; the test above would prove nothing if the stand-in did not.
    import silero_vad
    fake(vad=[[19753 / 16000, 37531 / 16000], [3.96, 4.2]])
    audio = torch.zeros(64000)
    model = silero_vad.load_silero_vad()
    assert silero_vad.get_speech_timestamps(audio, model, return_seconds=True) == [
        {"start": 1.2, "end": 2.3}, {"start": 4.0, "end": 4.0}]
    assert silero_vad.get_speech_timestamps(audio, model, return_seconds=True,
                                            time_resolution=3) == [
        {"start": 1.235, "end": 2.346}, {"start": 3.96, "end": 4.0}]
    assert silero_vad.get_speech_timestamps(audio, model) == [
        {"start": 19753, "end": 37531}, {"start": 63360, "end": 67200}]


def test_region_samples_are_cut_from_the_loaded_range(worker, tmp_path, fake, log):
    fake(vad=[[0.5, 1.0], [0.00009, 0.25]], texts=["a", "b"])
    code, lines = transcribe(worker, tmp_path, "kana-whisper")
    (call,) = read_log(log, "pipeline.__call__")
    assert [i["raw"] for i in call["args"][0]] == [
        {"ndarray": [8000], "dtype": "float32"}, {"ndarray": [3999], "dtype": "float32"}]
    assert [i["sampling_rate"] for i in call["args"][0]] == [16000, 16000]


@pytest.mark.parametrize("engine", REGION_BY_REGION + ["kana-whisper", "qwen3-asr-1.7b"])
def test_audio_without_speech_gives_no_segments_and_full_meta(
        worker, tmp_path, fake, nemo_snapshot, engine):
    fake(vad=[])
    code, lines = transcribe(worker, tmp_path, engine)
    assert code == 0
    assert lines[-1]["segments"] == []
    meta = lines[-1]["meta"]
    assert list(meta) == META_KEYS
    assert meta["timestamps"] == "vad-segment" and meta["diarization"] is False


# ---------------------------------------------------------------- measurements

def test_measurements_on_the_processor(worker, tmp_path, fake):
    fake(vad=[[0.0, 1.0]], texts=["x"])
    threads = torch.get_num_threads()
    code, lines = transcribe(worker, tmp_path, "kana-whisper", seconds=2)
    meta = lines[-1]["meta"]
    assert list(meta) == META_KEYS
    assert meta["cpu"] == cpu_name_from_proc()
    assert meta["cpu_threads"] == threads
    assert meta["ram_peak_mb"] > 1.0
    assert meta["total_s"] >= meta["load_s"] >= 0 and meta["infer_s"] >= 0
    assert meta["audio_s"] == 2.0
    assert (meta["device"], meta["gpu"], meta["vram_peak_mb"]) == ("cpu", None, None)
    assert meta["torch"] == str(torch.__version__)


def test_measurements_on_cuda(worker, tmp_path, fake, fake_cuda, log):
    fake(vad=[])
    code, lines = transcribe(worker, tmp_path, "kana-whisper", device="cuda")
    meta = lines[-1]["meta"]
    assert (meta["device"], meta["gpu"], meta["vram_peak_mb"]) == ("cuda", "Fake GPU 24GB", 3.0)
    assert len(read_log(log, "torch.cuda.reset_peak_memory_stats")) == 1


INFERENCE_CALLS = {
    "whisper-large-v3": "pipeline.__call__",
    "kana-whisper": "pipeline.__call__",
    "buzzasr-japanese": "WhisperForConditionalGeneration.generate",
    "sensevoice-small": "funasr.AutoModel.generate",
    "qwen3-asr-1.7b": "Qwen3ASRModel.transcribe",
    "reazonspeech-nemo-v2": "reazonspeech.transcribe",
    "parakeet-tdt-0.6b-ja": "ASRModel.transcribe",
}


@pytest.mark.parametrize("engine", sorted(INFERENCE_CALLS))
def test_inference_keeps_the_thread_count_that_the_detector_import_resets(
        worker, tmp_path, fake, log, nemo_snapshot, engine):
    fake(vad=[[0.0, 1.0], [1.5, 2.0]], texts=["a", "b"])
    torch.set_num_threads(3)
    code, lines = transcribe(worker, tmp_path, engine)
    assert code == 0, lines
    counts = {}
    for entry in read_log(log, "torch.threads"):
        counts.setdefault(entry["args"][0], []).append(entry["args"][1])
    # The stand-in detector, like silero-vad, set one thread when it was imported.
    assert counts["silero_vad.get_speech_timestamps"] == [1], \
        "the silero_vad stand-in no longer sets one thread on import as the library does"
    runs = len(counts[INFERENCE_CALLS[engine]])
    assert counts[INFERENCE_CALLS[engine]] == [3] * runs, \
        "%s inferred with the detector's thread count" % engine
    assert lines[-1]["meta"]["cpu_threads"] == 3


# ---------------------------------------------------------------- Whisper family

@pytest.mark.parametrize("engine,device,batch,dtype,where", [
    ("whisper-large-v3", "cuda", 2, "torch.float16", "cuda:0"),
    ("whisper-large-v3-turbo", "cuda", 8, "torch.float16", "cuda:0"),
    ("kotoba-whisper-v2.1", "cuda", 8, "torch.float16", "cuda:0"),
    ("kotoba-whisper-v2.2", "cuda", 8, "torch.float16", "cuda:0"),
    ("kana-whisper", "cuda", 8, "torch.float16", "cuda:0"),
    ("whisper-large-v3", "cpu", 1, "torch.float32", "cpu"),
    ("kana-whisper", "cpu", 1, "torch.float32", "cpu"),
])
def test_whisper_pipeline_parameters(worker, tmp_path, fake, fake_cuda, log,
                                     engine, device, batch, dtype, where):
    fake(vad=[[0.0, 1.0], [1.5, 2.0]], texts=["a", "b"])
    code, lines = transcribe(worker, tmp_path, engine, "--language", "en", device=device)
    assert code == 0
    build = one(log, "transformers.pipeline")
    assert build["args"] == ["automatic-speech-recognition"]
    assert build["kwargs"] == {"model": worker.REPOS[engine], "dtype": dtype, "device": where}
    call = one(log, "pipeline.__call__")
    assert len(call["args"][0]) == 2
    assert call["kwargs"] == {"batch_size": batch,
                              "generate_kwargs": {"language": "en", "task": "transcribe"}}
    assert [(l["msg"], l["pct"]) for l in lines if l["type"] == "progress"] == [
        ("모델 로딩", None), ("음성 구간 검출", None), ("추론 중 (2개 구간)", 0)]


@pytest.mark.parametrize("language,passed", [
    ("ja", "ja"), ("", None), ("jpn", "ja"), ("eng", "en"), ("chi", "zh"), ("zho", "zh"),
    ("yue", "yue"), ("haw", "haw"), ("und", None), ("mul", None)])
@pytest.mark.parametrize("engine", [
    "whisper-large-v3", "whisper-large-v3-turbo", "kotoba-whisper-v2.1",
    "kotoba-whisper-v2.2", "kana-whisper"])
def test_whisper_languages_the_library_takes(worker, tmp_path, fake, log, engine, language, passed):
    # Automatic (empty) and unknown three-letter codes leave the language out;
    # known three-letter codes become the two-letter ones the library takes.
    fake(vad=[[0.0, 1.0]], texts=["a"])
    code, lines = transcribe(worker, tmp_path, engine, "--language", language)
    assert code == 0, lines
    want = {"task": "transcribe"}
    if passed:
        want["language"] = passed
    assert one(log, "pipeline.__call__")["kwargs"]["generate_kwargs"] == want
    assert lines[-1]["segments"][0]["text"] == "a"


def test_fake_pipeline_refuses_what_the_library_refuses(worker):
    # The stand-in must fail the way the real library does, or the tests above prove nothing.
    import transformers
    pipe = transformers.pipeline("automatic-speech-recognition")
    for bad in ("", "jpn", "zn"):
        with pytest.raises(ValueError, match="Unsupported language"):
            pipe([], generate_kwargs={"language": bad, "task": "transcribe"})
    with pytest.raises(TypeError):
        pipe([], language="ja")


@pytest.mark.parametrize("gen_config,passes_language", [
    ("languages", True), ("none", True), ("no-languages", False)])
def test_whisper_language_options_follow_generation_config(
        worker, tmp_path, fake, log, gen_config, passes_language):
    fake(vad=[[0.0, 1.0]], texts=["a"], gen_config=gen_config)
    transcribe(worker, tmp_path, "kotoba-whisper-v2.2")
    kwargs = one(log, "pipeline.__call__")["kwargs"]
    assert ("generate_kwargs" in kwargs) == passes_language


# ---------------------------------------------------------------- BuzzASR

@pytest.mark.parametrize("device,dtype", [("cuda", "torch.float16"), ("cpu", "torch.float32")])
def test_buzzasr_direct_generation(worker, tmp_path, fake, fake_cuda, log, device, dtype):
    fake(vad=[[0.0, 1.0], [2.0, 3.0]], texts=["一", "二"])
    code, lines = transcribe(worker, tmp_path, "buzzasr-japanese", "--language", "en",
                             device=device)
    assert [s["text"] for s in lines[-1]["segments"]] == ["一", "二"]
    load = one(log, "WhisperForConditionalGeneration.from_pretrained")
    assert load["args"] == ["BuzzASR/japanese"] and load["kwargs"] == {"dtype": dtype}
    assert one(log, "WhisperForConditionalGeneration.to")["args"] == [device]
    assert len(read_log(log, "WhisperForConditionalGeneration.eval")) == 1
    assert one(log, "WhisperProcessor.from_pretrained")["args"] == ["BuzzASR/japanese"]
    feats = read_log(log, "WhisperProcessor.__call__")
    assert [f["kwargs"] for f in feats] == [{"sampling_rate": 16000, "return_tensors": "pt"}] * 2
    assert read_log(log, "features.to")[0]["args"] == ["fake-" + device]
    assert read_log(log, "features.to")[0]["kwargs"] == {"dtype": dtype}
    gens = read_log(log, "WhisperForConditionalGeneration.generate")
    assert [g["kwargs"] for g in gens] == [{"num_beams": 1}] * 2     # no language, no task
    decode = read_log(log, "WhisperProcessor.batch_decode")[0]
    assert decode["kwargs"] == {"skip_special_tokens": True}
    assert [(l["msg"], l["pct"]) for l in lines if l["type"] == "progress"] == [
        ("모델 로드", None), ("추론 시작 (2개 구간)", 0)]


# ---------------------------------------------------------------- SenseVoice

@pytest.mark.parametrize("language,asked", [
    ("zh", "zh"), ("en", "en"), ("ja", "ja"), ("ko", "ko"), ("de", "auto"), ("yue", "auto"),
    ("", "auto"), ("jpn", "ja"), ("zho", "zh")])
def test_sensevoice_language_mapping(worker, tmp_path, fake, log, language, asked):
    fake(vad=[[0.0, 1.0]], texts=["こんにちは"])
    code, lines = transcribe(worker, tmp_path, "sensevoice-small", "--language", language)
    gen = one(log, "funasr.AutoModel.generate")
    assert gen["kwargs"] == {"input": {"tensor": [16000], "dtype": "torch.float32"},
                             "cache": {}, "language": asked, "use_itn": True,
                             "batch_size_s": 60}
    # The model really works in that language, not in automatic detection.
    assert one(log, "funasr.language_used")["args"] == [asked]
    assert lines[-1]["segments"][0]["text"] == "こんにちは"


@pytest.mark.parametrize("device,where", [("cuda", "cuda:0"), ("cpu", "cpu")])
def test_sensevoice_uses_packaged_model_code_only(worker, tmp_path, fake, fake_cuda, log,
                                                  device, where):
    """The model folder's model.py is downloaded with the repository but never run."""
    marker = tmp_path / "remote-code-ran"
    fake(vad=[[0.0, 1.0], [1.0, 2.0]], texts=["a", None],
         snapshot_files={"model.py": "open(%r, 'w').close()\n" % str(marker),
                         "config.yaml": "model: SenseVoiceSmall\n"})
    code, lines = transcribe(worker, tmp_path, "sensevoice-small", device=device)
    assert code == 0, lines
    assert not marker.exists()
    hub = one(log, "huggingface_hub.snapshot_download")
    assert hub["kwargs"]["repo_id"] == "FunAudioLLM/SenseVoiceSmall"
    assert hub["kwargs"]["allow_patterns"] == worker.DOWNLOAD_PATTERNS["sensevoice-small"]
    build = one(log, "funasr.AutoModel")["kwargs"]
    assert build["model"].endswith(os.path.join("models--FunAudioLLM--SenseVoiceSmall",
                                                 "snapshots", "0123abc"))
    assert build["trust_remote_code"] is False and "remote_code" not in build
    assert "SenseVoiceSmall" in build["registered"]
    assert (build["device"], build["disable_update"], build["disable_pbar"]) == (where, True, True)
    assert [s["text"] for s in lines[-1]["segments"]] == ["a"]   # no output: empty text
    assert [(l["msg"], l["pct"]) for l in lines if l["type"] == "progress"] == [
        ("모델 로딩", None), ("추론 중 (2개 구간)", None)]


# ---------------------------------------------------------------- Qwen3-ASR

@pytest.mark.parametrize("language,names", [
    ("ja", ["Japanese"] * 3), ("en", ["English"] * 3), ("ko", ["Korean"] * 3),
    ("zh", ["Chinese"] * 3), ("de", None)])
def test_qwen_asr_language_names(worker, tmp_path, fake, log, language, names):
    fake(vad=[[0.0, 1.0], [1.0, 2.0], [2.0, 3.0]], texts=["a", "", "c"])
    code, lines = transcribe(worker, tmp_path, "qwen3-asr-1.7b", "--language", language)
    call = one(log, "Qwen3ASRModel.transcribe")
    assert call["kwargs"]["language"] == names
    assert call["kwargs"]["audio"] == [[{"ndarray": [16000], "dtype": "float32"}, 16000]] * 3
    assert [s["text"] for s in lines[-1]["segments"]] == ["a", "c"]


@pytest.mark.parametrize("device,dtype,where", [
    ("cuda", "torch.bfloat16", "cuda:0"), ("cpu", "torch.float32", "cpu")])
def test_qwen_asr_loading(worker, tmp_path, fake, fake_cuda, log, device, dtype, where):
    fake(vad=[[0.0, 1.0]], texts=["a"])
    code, lines = transcribe(worker, tmp_path, "qwen3-asr-1.7b", device=device)
    load = one(log, "Qwen3ASRModel.from_pretrained")
    assert load["args"] == ["Qwen/Qwen3-ASR-1.7B"]
    assert load["kwargs"] == {"dtype": dtype, "device_map": where,
                              "max_inference_batch_size": 8, "max_new_tokens": 256}
    assert [(l["msg"], l["pct"]) for l in lines if l["type"] == "progress"] == [
        ("모델 로딩", None), ("추론 중 (1개 구간)", None)]


# ---------------------------------------------------------------- ReazonSpeech

@pytest.mark.parametrize("device", ["cuda", "cpu"])
def test_reazonspeech(worker, tmp_path, fake, fake_cuda, log, device):
    fake(vad=[[0.0, 1.0], [1.0, 1.5], [2.0, 3.0]], texts=["ア", None, "イ"])
    code, lines = transcribe(worker, tmp_path, "reazonspeech-nemo-v2", device=device)
    assert one(log, "reazonspeech.load_model")["kwargs"] == {"device": device}
    audio = read_log(log, "reazonspeech.audio_from_numpy")
    assert [a["args"] for a in audio] == [
        [{"ndarray": [16000], "dtype": "float32"}, 16000],
        [{"ndarray": [8000], "dtype": "float32"}, 16000],
        [{"ndarray": [16000], "dtype": "float32"}, 16000]]
    assert [s["text"] for s in lines[-1]["segments"]] == ["ア", "イ"]
    assert [(l["msg"], l["pct"]) for l in lines if l["type"] == "progress"] == [
        ("모델 로딩", None), ("추론 중 (3개 구간)", None)]


# ---------------------------------------------------------------- Parakeet

@pytest.mark.parametrize("device,hyp_kind", [("cuda", "object"), ("cpu", "str")])
def test_parakeet(worker, tmp_path, fake, fake_cuda, log, nemo_snapshot, device, hyp_kind):
    fake(vad=[[0.0, 1.0], [1.0, 1.5]], texts=["こ", "ん"], hyp_kind=hyp_kind)
    code, lines = transcribe(worker, tmp_path, "parakeet-tdt-0.6b-ja", device=device)
    assert code == 0, lines
    assert [s["text"] for s in lines[-1]["segments"]] == ["こ", "ん"]
    hub = one(log, "huggingface_hub.snapshot_download")["kwargs"]
    assert hub["repo_id"] == "nvidia/parakeet-tdt_ctc-0.6b-ja"
    assert hub["allow_patterns"] == ["*.nemo"]
    restore = one(log, "ASRModel.restore_from")
    assert restore["args"] == ["a.nemo"] and restore["kwargs"] == {"map_location": "cpu"}
    assert len(read_log(log, "ASRModel.cuda")) == (1 if device == "cuda" else 0)
    assert len(read_log(log, "ASRModel.eval")) == 1
    runs = read_log(log, "ASRModel.transcribe")
    assert [r["args"][0] for r in runs] == [["c0.wav"], ["c1.wav"]]
    assert [(r["kwargs"]["samplerate"], r["kwargs"]["frames"]) for r in runs] == [
        (16000, 16000), (16000, 8000)]
    assert not os.path.exists(runs[0]["kwargs"]["folder"])
    assert [(l["msg"], l["pct"]) for l in lines if l["type"] == "progress"] == [
        ("모델 로드", None), ("추론 시작 (2개 구간)", None)]


def test_parakeet_without_nemo_file_fails(worker, tmp_path, fake):
    fake(vad=[[0.0, 1.0]], snapshot_files={"README.md": ""})
    code, lines = transcribe(worker, tmp_path, "parakeet-tdt-0.6b-ja")
    assert code == 1
    assert lines[-1]["type"] == "error"
    assert lines[-1]["msg"].startswith("FileNotFoundError: ")


# ---------------------------------------------------------------- installed models offline

HUB_REPOSITORIES = {
    "sensevoice-small": {"model.pt": "w", "config.yaml": "model: SenseVoiceSmall\n",
                         "tokens.json": "[]", "am.mvn": "m", "chn_jpn_yue_eng_ko_spectok.bpe.model": "b",
                         "model.py": "", "README.md": "r", ".gitattributes": "g",
                         "example/ja.mp3": "a", "fig/aed_figure.png": "p"},
    "parakeet-tdt-0.6b-ja": {"parakeet-tdt_ctc-0.6b-ja.nemo": "n", "README.md": "r",
                             ".gitattributes": "g"},
}


@pytest.mark.parametrize("engine", sorted(HUB_REPOSITORIES))
def test_installed_engine_runs_without_the_hub(worker, tmp_path, fake, log, engine):
    """The model folder is asked for with the download's patterns, so the files that the download
    left out (read-me, pictures, example audio) are not missed once the hub cannot be reached."""
    fake(snapshot_files=HUB_REPOSITORIES[engine], vad=[[0.0, 1.0]], texts=["x"])
    code, lines = run_inproc(worker, ["--mode", "download", "--engine", engine,
                                      "--models-dir", str(tmp_path / "models")])
    assert code == 0, lines
    fake(hub_offline=True)
    code, lines = transcribe(worker, tmp_path, engine)
    assert code == 0, lines
    assert [s["text"] for s in lines[-1]["segments"]] == ["x"]
    download, run = read_log(log, "huggingface_hub.snapshot_download")
    assert run["kwargs"]["allow_patterns"] == download["kwargs"]["allow_patterns"]


def test_fake_hub_checks_the_cached_snapshot_as_the_library_does(worker, tmp_path, fake):
    # Offline the real snapshot_download answers a cached snapshot only when the file list that it
    # recorded at download shows every file of this call's patterns; online it fetches the rest.
    os.environ["HF_HOME"] = str(tmp_path / "models")  # read when the hub is imported
    import huggingface_hub
    from huggingface_hub import errors
    fake(snapshot_files={"a.nemo": "n", "README.md": "r", "docs/x.png": "p"})
    repo = "nvidia/parakeet-tdt_ctc-0.6b-ja"
    folder = huggingface_hub.snapshot_download(repo_id=repo, allow_patterns=["*.nemo"])
    assert sorted(os.listdir(folder)) == ["a.nemo"]

    fake(hub_offline=True)
    assert huggingface_hub.snapshot_download(repo_id=repo, allow_patterns="*.nemo") == folder
    with pytest.raises(errors.IncompleteSnapshotError) as caught:
        huggingface_hub.snapshot_download(repo_id=repo)
    assert isinstance(caught.value, errors.LocalEntryNotFoundError)
    assert isinstance(caught.value, FileNotFoundError)
    assert caught.value.snapshot_path == folder
    assert "2 file(s) are missing (README.md, docs/x.png)" in str(caught.value)
    with pytest.raises(errors.LocalEntryNotFoundError):
        huggingface_hub.snapshot_download(repo_id="other/repo")

    fake(hub_offline=False)
    huggingface_hub.snapshot_download(repo_id=repo)
    assert sorted(os.listdir(folder)) == ["README.md", "a.nemo", "docs"]
