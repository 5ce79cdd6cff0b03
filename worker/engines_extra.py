"""Engines that need packages of their own.

`register(worker)` gives the engines whose packages this Python environment
has; `worker` is the worker module, whose progress reporting, speech-region
detection and tables the engines share.
"""

import os
import tempfile
import time

SENSEVOICE_LANGS = {"zh": "zh", "en": "en", "ja": "ja", "ko": "ko"}


def register(worker):
    engines = {}

    try:
        import reazonspeech.nemo.asr  # noqa: F401
    except Exception:
        pass
    else:
        engines["reazonspeech-nemo-v2"] = _bind(engine_reazonspeech, worker)

    try:
        import nemo.collections.asr  # noqa: F401
    except ImportError:
        pass
    else:
        engines["parakeet-tdt-0.6b-ja"] = _bind(engine_parakeet, worker)

    try:
        import funasr  # noqa: F401
    except ImportError:
        pass
    else:
        engines["sensevoice-small"] = _bind(engine_sensevoice, worker)

    try:
        import qwen_asr  # noqa: F401
    except ImportError:
        pass
    else:
        engines["qwen3-asr-1.7b"] = _bind(engine_qwen_asr, worker)
        engines["qwen3-forced-aligner-0.6b"] = _bind(engine_qwen_aligner, worker)

    return engines


def _bind(fn, worker):
    def engine(*args):
        return fn(worker, *args)
    engine.__name__ = fn.__name__
    return engine


def _local_snapshot(worker, engine):
    """The engine's model folder, asked with the files that the download
    fetched: offline, the hub answers a cached snapshot only when every file
    of the call's patterns is there, and online it would fetch the rest of
    the repository."""
    from huggingface_hub import snapshot_download
    return snapshot_download(repo_id=worker.REPOS[engine],
                             allow_patterns=worker.DOWNLOAD_PATTERNS.get(engine))


# ---------------------------------------------------------------------------
# SenseVoice


def engine_sensevoice(worker, samples, args, offset):
    import torch
    from funasr import AutoModel
    from funasr.utils.postprocess_utils import rich_transcription_postprocess
    # Registers the SenseVoice model class that ships with the funasr package,
    # so the model is built from that code and never from Python files that
    # came with the downloaded model.
    import funasr.models.sense_voice.model  # noqa: F401

    cuda = args.device == "cuda"
    worker.progress("모델 로딩")
    t0 = time.perf_counter()
    local_dir = _local_snapshot(worker, args.engine)
    model = AutoModel(
        model=local_dir,
        trust_remote_code=False,
        device="cuda:0" if cuda else "cpu",
        disable_update=True,
        disable_pbar=True,
    )
    load_s = time.perf_counter() - t0

    regions = worker.detect_speech(samples)
    worker.progress("추론 중 (%d개 구간)" % len(regions))
    language = SENSEVOICE_LANGS.get(worker.whisper_language(args.language), "auto")
    t0 = time.perf_counter()
    texts = []
    for r in regions:
        res = model.generate(
            input=torch.from_numpy(worker.region_clip(samples, r)),
            cache={},
            language=language,
            use_itn=True,
            batch_size_s=60,
        )
        texts.append(rich_transcription_postprocess(res[0]["text"]) if res else "")
    infer_s = time.perf_counter() - t0
    return (worker.collect_segments(regions, texts, offset),
            worker.recognition_meta(load_s, infer_s))


# ---------------------------------------------------------------------------
# Qwen3-ASR and the Qwen3 forced aligner


def engine_qwen_asr(worker, samples, args, offset):
    import torch
    from qwen_asr import Qwen3ASRModel

    cuda = args.device == "cuda"
    worker.progress("모델 로딩")
    t0 = time.perf_counter()
    model = Qwen3ASRModel.from_pretrained(
        worker.REPOS[args.engine],
        dtype=torch.bfloat16 if cuda else torch.float32,
        device_map="cuda:0" if cuda else "cpu",
        max_inference_batch_size=8,
        max_new_tokens=256,
    )
    load_s = time.perf_counter() - t0

    regions = worker.detect_speech(samples)
    worker.progress("추론 중 (%d개 구간)" % len(regions))
    t0 = time.perf_counter()
    texts = []
    if regions:
        name = worker.QWEN_LANGS.get(args.language)
        audio = [(worker.region_clip(samples, r), worker.SAMPLE_RATE) for r in regions]
        language = [name] * len(regions) if name else None
        results = model.transcribe(audio=audio, language=language)
        texts = [getattr(res, "text", "") for res in results]
    infer_s = time.perf_counter() - t0
    return (worker.collect_segments(regions, texts, offset),
            worker.recognition_meta(load_s, infer_s))


def engine_qwen_aligner(worker, samples, args, offset, segments):
    import torch
    from qwen_asr import Qwen3ForcedAligner

    cuda = args.device == "cuda"
    rate = worker.SAMPLE_RATE
    worker.progress("정렬 모델 로딩")
    t0 = time.perf_counter()
    aligner = Qwen3ForcedAligner.from_pretrained(
        worker.REPOS[args.engine],
        dtype=torch.bfloat16 if cuda else torch.float32,
        device_map="cuda:0" if cuda else "cpu",
    )
    load_s = time.perf_counter() - t0
    language = worker.QWEN_LANGS.get(args.language, "Japanese")

    audio_len = len(samples) / rate
    n = len(segments)
    out = []
    t0 = time.perf_counter()
    for i, seg in enumerate(segments):
        s0 = max(0.0, seg["start"] - offset - 0.3)
        s1 = min(audio_len, seg["end"] - offset + 0.3)
        clip = worker.clip_samples(samples, s0, s1)
        worker.progress("정렬 중 %d/%d" % (i + 1, n), i / max(1, n) * 100)
        items = []
        if len(clip) > 0:
            results = aligner.align(audio=(clip, rate), text=seg["text"], language=language)
            items = list(results[0]) if results else []
        if not items:
            out.append(dict(seg))
            continue
        words = [{"text": it.text,
                  "start": s0 + it.start_time + offset,
                  "end": s0 + it.end_time + offset} for it in items]
        aligned = dict(seg)
        aligned["start"] = words[0]["start"]
        aligned["end"] = words[-1]["end"]
        aligned["words"] = words
        out.append(aligned)
    infer_s = time.perf_counter() - t0
    return out, {"load_s": load_s, "infer_s": infer_s,
                 "timestamps": "word", "diarization": False}


# ---------------------------------------------------------------------------
# ReazonSpeech and Parakeet (NeMo)


def engine_reazonspeech(worker, samples, args, offset):
    from reazonspeech.nemo.asr import load_model, transcribe, audio_from_numpy

    worker.progress("모델 로딩")
    t0 = time.perf_counter()
    model = load_model(device="cuda" if args.device == "cuda" else "cpu")
    load_s = time.perf_counter() - t0

    regions = worker.detect_speech(samples)
    worker.progress("추론 중 (%d개 구간)" % len(regions))
    t0 = time.perf_counter()
    texts = []
    for r in regions:
        ret = transcribe(model, audio_from_numpy(worker.region_clip(samples, r),
                                                 worker.SAMPLE_RATE))
        texts.append(getattr(ret, "text", None) or "")
    infer_s = time.perf_counter() - t0
    return (worker.collect_segments(regions, texts, offset),
            worker.recognition_meta(load_s, infer_s))


def _hypothesis_text(hyp):
    if isinstance(hyp, str):
        return hyp
    text = getattr(hyp, "text", None)
    return text if isinstance(text, str) else ""


def engine_parakeet(worker, samples, args, offset):
    import soundfile as sf
    import nemo.collections.asr as nemo_asr

    worker.progress("모델 로드")
    t0 = time.perf_counter()
    local_dir = _local_snapshot(worker, args.engine)
    names = sorted(f for f in os.listdir(local_dir) if f.endswith(".nemo"))
    if not names:
        raise FileNotFoundError("no .nemo file in %s" % local_dir)
    model = nemo_asr.models.ASRModel.restore_from(
        os.path.join(local_dir, names[0]), map_location="cpu")
    if args.device == "cuda":
        model = model.cuda()
    model.eval()
    load_s = time.perf_counter() - t0

    regions = worker.detect_speech(samples)
    worker.progress("추론 시작 (%d개 구간)" % len(regions))
    t0 = time.perf_counter()
    texts = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, r in enumerate(regions):
            path = os.path.join(tmp, "c%d.wav" % i)
            sf.write(path, worker.region_clip(samples, r), worker.SAMPLE_RATE)
            hyps = model.transcribe([path])
            texts.append(_hypothesis_text(hyps[0]) if hyps else "")
    infer_s = time.perf_counter() - t0
    return (worker.collect_segments(regions, texts, offset),
            worker.recognition_meta(load_s, infer_s))
