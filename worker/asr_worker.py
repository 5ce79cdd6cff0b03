"""Velkora inference worker.

Runs one job (transcribe, align, download, translate or reading) and speaks a
line protocol on standard output: one JSON object per line, flushed after
every line.  Everything meant for people (library logs, tracebacks) goes to
standard error.
"""

import argparse
import email.utils
import importlib
import json
import math
import os
import subprocess
import sys
import time
import traceback

SAMPLE_RATE = 16000

# Engine id -> model hub repository.
REPOS = {
    "whisper-large-v3": "openai/whisper-large-v3",
    "whisper-large-v3-turbo": "openai/whisper-large-v3-turbo",
    "kotoba-whisper-v2.1": "kotoba-tech/kotoba-whisper-v2.1",
    "sensevoice-small": "FunAudioLLM/SenseVoiceSmall",
    "nllb-200-distilled-600m": "facebook/nllb-200-distilled-600M",
    "qwen3-asr-1.7b": "Qwen/Qwen3-ASR-1.7B",
    "qwen3-forced-aligner-0.6b": "Qwen/Qwen3-ForcedAligner-0.6B",
    "reazonspeech-nemo-v2": "reazon-research/reazonspeech-nemo-v2",
    "buzzasr-japanese": "BuzzASR/japanese",
    "kana-whisper": "sbintuitions/kana-whisper",
    "kotoba-whisper-v2.2": "kotoba-tech/kotoba-whisper-v2.2",
    "parakeet-tdt-0.6b-ja": "nvidia/parakeet-tdt_ctc-0.6b-ja",
}

# File patterns fetched by the download mode; engines without a row get
# their whole repository.
DOWNLOAD_PATTERNS = {
    "whisper-large-v3": ["*.json", "model.safetensors", "*.txt", "tokenizer.json"],
    "whisper-large-v3-turbo": ["*.json", "model.safetensors", "*.txt"],
    "kotoba-whisper-v2.1": ["*.json", "model.safetensors", "*.txt", "*.py"],
    "kotoba-whisper-v2.2": ["*.json", "model.safetensors", "*.txt", "*.py"],
    "nllb-200-distilled-600m": ["*.json", "pytorch_model.bin", "sentencepiece.bpe.model"],
    "buzzasr-japanese": ["*.json", "model.safetensors", "*.txt"],
    "kana-whisper": ["*.json", "model.safetensors", "*.txt"],
    "parakeet-tdt-0.6b-ja": ["*.nemo"],
    "reazonspeech-nemo-v2": ["*.nemo"],
    "sensevoice-small": ["*.json", "*.pt", "*.model", "*.yaml", "*.py", "*.mvn", "*.txt"],
}

# Three-letter language codes (both bibliographic and terminological forms)
# of the languages that the Whisper-family models know, and their two-letter
# codes.  A video's audio stream often names its language this way; Whisper
# takes only the two-letter codes (plus "haw" and "yue", which have none).
THREE_LETTER_LANGS = {
    "afr": "af", "amh": "am", "ara": "ar", "asm": "as", "aze": "az", "bak": "ba",
    "bel": "be", "bul": "bg", "ben": "bn", "bod": "bo", "tib": "bo", "bre": "br",
    "bos": "bs", "cat": "ca", "ces": "cs", "cze": "cs", "cym": "cy", "wel": "cy",
    "dan": "da", "deu": "de", "ger": "de", "ell": "el", "gre": "el", "eng": "en",
    "spa": "es", "est": "et", "eus": "eu", "baq": "eu", "fas": "fa", "per": "fa",
    "fin": "fi", "fao": "fo", "fra": "fr", "fre": "fr", "glg": "gl", "guj": "gu",
    "hau": "ha", "heb": "he", "hin": "hi", "hrv": "hr", "hat": "ht", "hun": "hu",
    "hye": "hy", "arm": "hy", "ind": "id", "isl": "is", "ice": "is", "ita": "it",
    "jpn": "ja", "jav": "jw", "kat": "ka", "geo": "ka", "kaz": "kk", "khm": "km",
    "kan": "kn", "kor": "ko", "lat": "la", "ltz": "lb", "lin": "ln", "lao": "lo",
    "lit": "lt", "lav": "lv", "mlg": "mg", "mri": "mi", "mao": "mi", "mkd": "mk",
    "mac": "mk", "mal": "ml", "mon": "mn", "mar": "mr", "msa": "ms", "may": "ms",
    "mlt": "mt", "mya": "my", "bur": "my", "nep": "ne", "nld": "nl", "dut": "nl",
    "nno": "nn", "nor": "no", "nob": "no", "oci": "oc", "pan": "pa", "pol": "pl",
    "pus": "ps", "por": "pt", "ron": "ro", "rum": "ro", "rus": "ru", "san": "sa",
    "snd": "sd", "sin": "si", "slk": "sk", "slo": "sk", "slv": "sl", "sna": "sn",
    "som": "so", "sqi": "sq", "alb": "sq", "srp": "sr", "sun": "su", "swe": "sv",
    "swa": "sw", "tam": "ta", "tel": "te", "tgk": "tg", "tha": "th", "tuk": "tk",
    "tgl": "tl", "tur": "tr", "tat": "tt", "ukr": "uk", "urd": "ur", "uzb": "uz",
    "vie": "vi", "yid": "yi", "yor": "yo", "zho": "zh", "chi": "zh",
    "haw": "haw", "yue": "yue",
}


def whisper_language(code):
    """The language as Whisper takes it, or None for automatic detection:
    the empty code, and three-letter codes it does not know."""
    if not code:
        return None
    if len(code) == 3:
        return THREE_LETTER_LANGS.get(code)
    return code


# Language names used by the Qwen engines.
QWEN_LANGS = {"ja": "Japanese", "en": "English", "ko": "Korean", "zh": "Chinese"}

DOWNLOAD_ATTEMPTS = 3
# Pause before asking an overloaded or rate-limiting hub (429, 5xx) again when it does not say how
# long to wait: doubled after each such answer.
RETRY_PAUSE_S = 2.0
# A hub that asks for a longer wait than this is not retried: the download would look hung.
RETRY_AFTER_LIMIT_S = 600.0

# The model hub's settings (read by huggingface_hub and transformers, by version) that would send
# downloads to another cache or server, or forbid them; the worker's own cache replaces them.
HUB_SETTINGS_CLEARED = (
    "HUGGINGFACE_HUB_CACHE",
    "HF_HUB_OFFLINE",
    "TRANSFORMERS_OFFLINE",
    "HF_ENDPOINT",
    "HUGGINGFACE_CO_STAGING",
    "HUGGINGFACE_CO_RESOLVE_ENDPOINT",
    "HF_HUB_ENABLE_HF_TRANSFER",
    "TRANSFORMERS_CACHE",
    "PYTORCH_TRANSFORMERS_CACHE",
    "PYTORCH_PRETRAINED_BERT_CACHE",
)

PIP_INSTALL_PYKAKASI = ["-m", "pip", "install", "--no-warn-script-location",
                        "--disable-pip-version-check", "pykakasi"]

# Recognition asked to run on a graphics card that PyTorch cannot use; the
# user's remedy is the processor choice on the page.
CUDA_UNAVAILABLE = 'CUDA를 사용할 수 없습니다. 장치에서 "CPU"를 선택해 다시 실행하세요.'
TRANSLATE_BATCH = 16
TRANSLATE_MAX_TOKENS = 256

# ---------------------------------------------------------------------------
# Line protocol

_out = None


def _emit(obj):
    stream = _out if _out is not None else sys.stdout
    stream.write(json.dumps(obj, ensure_ascii=False) + "\n")
    stream.flush()


def progress(msg, pct=None):
    _emit({"type": "progress", "msg": msg, "pct": pct})


def _result(segments, meta):
    _emit({"type": "result", "segments": segments, "meta": meta})


def _error(exc):
    _emit({"type": "error", "msg": "%s: %s" % (type(exc).__name__, exc)})


def _claim_stdout():
    """Keep the real standard output for protocol lines only.

    Anything else that writes to standard output afterwards (print calls in
    libraries, native code writing to descriptor 1) lands on standard error.
    """
    sys.stdout.flush()
    proto = os.fdopen(os.dup(1), "w", encoding="utf-8", newline="\n")
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    return proto


# ---------------------------------------------------------------------------
# Command line


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        sys.stderr.write("%s: error: %s\n" % (self.prog, message))
        raise SystemExit(2)


def _seconds(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("not a number: %r" % text)
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError("not a number: %r" % text)
    return value


def parse_args(argv):
    p = _Parser(prog="asr_worker.py", add_help=False, allow_abbrev=False)
    p.add_argument("--mode", default="transcribe",
                   choices=["transcribe", "align", "download", "translate", "reading"])
    p.add_argument("--segments", default=None)
    p.add_argument("--src-lang", default="jpn_Jpan")
    p.add_argument("--tgt-lang", default="kor_Hang")
    p.add_argument("--engine", required=True)
    p.add_argument("--audio", default=None)
    p.add_argument("--start", type=_seconds, default=None)
    p.add_argument("--end", type=_seconds, default=None)
    p.add_argument("--language", default="ja")
    p.add_argument("--device", default="cuda", choices=["cuda", "cpu"])
    p.add_argument("--models-dir", required=True)
    return p.parse_args(argv)


# ---------------------------------------------------------------------------
# Audio


def _clamp_index(i, n):
    return min(max(i, 0), n)


def clip_samples(samples, start_s, end_s):
    """Samples between two times in seconds (relative to the samples).

    Indices are kept inside the audio, so negative or reversed times give an
    empty clip instead of counting from the end.
    """
    n = len(samples)
    a = _clamp_index(int(start_s * SAMPLE_RATE), n)
    b = _clamp_index(int(end_s * SAMPLE_RATE), n)
    if b < a:
        b = a
    return samples[a:b]


def load_audio(path, start=None, end=None):
    """Load a 16 kHz WAV file as mono float32 samples cut to a time range.

    Gives (samples, offset): the offset in seconds is added to every time an
    engine reports, so that times count from the beginning of the file.
    """
    import numpy as np
    import soundfile as sf

    data, rate = sf.read(path, dtype="float32", always_2d=True)
    samples = data.mean(axis=1).astype(np.float32, copy=False)
    if rate != SAMPLE_RATE:
        raise RuntimeError("16kHz mono WAV required (got %dHz)" % rate)
    n = len(samples)
    first = _clamp_index(int(start * SAMPLE_RATE), n) if start else 0
    last = _clamp_index(int(end * SAMPLE_RATE), n) if end else n
    if last < first:
        last = first
    offset = float(start) if start and start > 0 else 0.0
    return np.ascontiguousarray(samples[first:last]), offset


def read_json_file(path):
    with open(path, "r", encoding="utf-8-sig") as f:
        return json.load(f)


# ---------------------------------------------------------------------------
# Speech regions


def detect_speech(samples):
    """Speech regions as (start, end) seconds relative to the samples.

    The detector answers sample numbers, divided here by the rate: asked for
    seconds, it would round them to a tenth of a second.
    """
    import torch

    # silero-vad sets PyTorch to one thread when it is imported; the engines
    # infer after the detection and get back the count the process had.
    threads = torch.get_num_threads()
    try:
        from silero_vad import load_silero_vad, get_speech_timestamps

        model = load_silero_vad()
        stamps = get_speech_timestamps(
            torch.from_numpy(samples),
            model,
            sampling_rate=SAMPLE_RATE,
            min_silence_duration_ms=500,
            speech_pad_ms=150,
            max_speech_duration_s=28.0,
            return_seconds=False,
        )
    finally:
        torch.set_num_threads(threads)
    return [(int(s["start"]) / SAMPLE_RATE, int(s["end"]) / SAMPLE_RATE) for s in stamps]


def region_clip(samples, region):
    """The samples of a detected region.  Its bounds are sample numbers
    divided by the rate, so rounding gives the numbers back exactly where
    cutting could land one sample early."""
    n = len(samples)
    a = _clamp_index(round(region[0] * SAMPLE_RATE), n)
    b = _clamp_index(round(region[1] * SAMPLE_RATE), n)
    return samples[a:max(a, b)]


def make_segment(region, offset, text):
    return {"start": region[0] + offset, "end": region[1] + offset,
            "text": text, "speaker": None}


def collect_segments(regions, texts, offset):
    segments = []
    for region, text in zip(regions, texts):
        text = (text or "").strip()
        if text:
            segments.append(make_segment(region, offset, text))
    return segments


def recognition_meta(load_s, infer_s):
    return {"load_s": load_s, "infer_s": infer_s,
            "timestamps": "vad-segment", "diarization": False}


# ---------------------------------------------------------------------------
# Engines that need only transformers


def _whisper_batch_size(engine, device):
    if device != "cuda":
        return 1
    return 2 if engine == "whisper-large-v3" else 8


def engine_whisper(samples, args, offset):
    import torch
    from transformers import pipeline

    cuda = args.device == "cuda"
    progress("모델 로딩")
    t0 = time.perf_counter()
    pipe = pipeline(
        "automatic-speech-recognition",
        model=REPOS[args.engine],
        dtype=torch.float16 if cuda else torch.float32,
        device="cuda:0" if cuda else "cpu",
    )
    load_s = time.perf_counter() - t0

    progress("음성 구간 검출")
    regions = detect_speech(samples)
    progress("추론 중 (%d개 구간)" % len(regions), 0)
    t0 = time.perf_counter()
    call = {"batch_size": _whisper_batch_size(args.engine, args.device)}
    gen_config = getattr(pipe.model, "generation_config", None)
    if gen_config is None or getattr(gen_config, "lang_to_id", None):
        call["generate_kwargs"] = {"task": "transcribe"}
        language = whisper_language(args.language)
        if language:
            call["generate_kwargs"]["language"] = language
    inputs = [{"raw": region_clip(samples, r), "sampling_rate": SAMPLE_RATE}
              for r in regions]
    outputs = pipe(inputs, **call) if inputs else []
    infer_s = time.perf_counter() - t0
    texts = [o.get("text", "") if isinstance(o, dict) else "" for o in outputs]
    return collect_segments(regions, texts, offset), recognition_meta(load_s, infer_s)


def engine_buzzasr(samples, args, offset):
    import torch
    from transformers import WhisperForConditionalGeneration, WhisperProcessor

    cuda = args.device == "cuda"
    repo = REPOS[args.engine]
    progress("모델 로드")
    t0 = time.perf_counter()
    model = WhisperForConditionalGeneration.from_pretrained(
        repo, dtype=torch.float16 if cuda else torch.float32)
    model = model.to("cuda" if cuda else "cpu")
    model.eval()
    processor = WhisperProcessor.from_pretrained(repo)
    load_s = time.perf_counter() - t0

    regions = detect_speech(samples)
    progress("추론 시작 (%d개 구간)" % len(regions), 0)
    t0 = time.perf_counter()
    texts = []
    for r in regions:
        feats = processor(region_clip(samples, r), sampling_rate=SAMPLE_RATE,
                          return_tensors="pt").input_features
        feats = feats.to(model.device, dtype=model.dtype)
        ids = model.generate(feats, num_beams=1)
        texts.append(processor.batch_decode(ids, skip_special_tokens=True)[0])
    infer_s = time.perf_counter() - t0
    return collect_segments(regions, texts, offset), recognition_meta(load_s, infer_s)


ENGINES = {
    "whisper-large-v3": engine_whisper,
    "whisper-large-v3-turbo": engine_whisper,
    "kotoba-whisper-v2.1": engine_whisper,
    "kotoba-whisper-v2.2": engine_whisper,
    "kana-whisper": engine_whisper,
    "buzzasr-japanese": engine_buzzasr,
}


def register_extra_engines():
    here = os.path.dirname(os.path.abspath(__file__))
    if sys.path[:1] != [here]:
        sys.path.insert(0, here)
    try:
        import engines_extra
    except ImportError:
        return
    ENGINES.update(engines_extra.register(sys.modules[__name__]))


# ---------------------------------------------------------------------------
# Measurements


def cpu_name():
    try:
        with open("/proc/cpuinfo", "r", encoding="utf-8", errors="replace") as f:
            for line in f:
                key, sep, value = line.partition(":")
                if sep and key.strip() == "model name":
                    return value.strip()
    except OSError:
        pass
    return None


def ram_peak_mb():
    try:
        import resource
    except ImportError:
        return None
    # ru_maxrss is in kilobytes on Linux.
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def add_measurements(meta, args, torch, total_s, audio_s):
    cuda = args.device == "cuda"
    meta["cpu"] = cpu_name()
    # The threads that PyTorch computed with on the processor.
    meta["cpu_threads"] = torch.get_num_threads()
    meta["ram_peak_mb"] = ram_peak_mb()
    meta["total_s"] = total_s
    meta["audio_s"] = audio_s
    meta["device"] = args.device
    meta["gpu"] = torch.cuda.get_device_name(0) if cuda else None
    meta["vram_peak_mb"] = torch.cuda.max_memory_allocated() / 2.0 ** 20 if cuda else None
    meta["torch"] = str(torch.__version__)
    return meta


# ---------------------------------------------------------------------------
# Modes without a recognition engine


# HTTP answers that asking again cannot change: a bad request, no access,
# nothing at that name.
_FINAL_HTTP_STATUS = (400, 401, 403, 404)


def _hub_errors():
    try:
        from huggingface_hub import errors
    except ImportError:
        return None
    return errors


def _hub_answer(exc, errors):
    """The error that the hub gave: files missing from the cache while the hub
    could not be asked carry the hub's own answer, when it gave one, as their
    cause."""
    local_error = getattr(errors, "LocalEntryNotFoundError", None)
    if local_error is not None and isinstance(exc, local_error) and exc.__cause__ is not None:
        return exc.__cause__
    return exc


def _retry_cannot_mend(exc):
    """Whether a download error is final: a repository, revision or file that
    does not exist, access refused (gated, disabled, 401, 403), or the hub's
    offline mode.  Every error of the hub is an OSError, so this is asked
    before the network retry."""
    errors = _hub_errors()
    if errors is None:
        return False
    exc = _hub_answer(exc, errors)
    offline = getattr(errors, "OfflineModeIsEnabled", None)
    if offline is not None and isinstance(exc, offline):
        return True
    http_error = getattr(errors, "HfHubHTTPError", None)
    if http_error is None or not isinstance(exc, http_error):
        return False
    final = tuple(getattr(errors, name) for name in
                  ("RepositoryNotFoundError", "RevisionNotFoundError",
                   "RemoteEntryNotFoundError", "DisabledRepoError")
                  if hasattr(errors, name))
    if final and isinstance(exc, final):
        return True
    status = getattr(getattr(exc, "response", None), "status_code", None)
    return status in _FINAL_HTTP_STATUS


def _retry_after_seconds(headers, now=None):
    """The wait that a Retry-After header asks for (seconds or an HTTP date),
    or None when there is none that can be read."""
    if not headers:
        return None
    value = None
    for key in headers:
        if str(key).lower() == "retry-after":
            value = str(headers[key]).strip()
            break
    if not value:
        return None
    if value.isdigit():
        return float(value)
    try:
        when = email.utils.parsedate_to_datetime(value)
    except (TypeError, ValueError, IndexError):
        return None
    if when is None or when.tzinfo is None:
        return None
    now = time.time() if now is None else now
    return max(0.0, when.timestamp() - now)


def _retry_pause(exc, attempt):
    """Seconds to wait before the next attempt: 0 for a network error (try
    again at once); for a busy hub (429, 5xx) what its Retry-After asks, else
    a pause that doubles with each attempt; None when the hub asks for a wait
    too long to make."""
    errors = _hub_errors()
    if errors is None:
        return 0.0
    response = getattr(_hub_answer(exc, errors), "response", None)
    status = getattr(response, "status_code", None)
    if not isinstance(status, int) or not (status == 429 or 500 <= status <= 599):
        return 0.0
    asked = _retry_after_seconds(getattr(response, "headers", None))
    if asked is None:
        return RETRY_PAUSE_S * 2 ** (attempt - 1)
    return asked if asked <= RETRY_AFTER_LIMIT_S else None


def _network_errors():
    found = [OSError]
    errors = _hub_errors()
    # The hub's errors module takes the base error of the HTTP client it is
    # built on (requests, httpx or httpx2, by version); a connection cut in the
    # middle of a file comes as that client's own error, which need not be an
    # OSError.
    client_error = getattr(errors, "HTTPError", None)
    if isinstance(client_error, type) and issubclass(client_error, Exception):
        found.append(client_error)
    return tuple(found)


def _sleep(seconds):
    time.sleep(seconds)


def mode_download(args):
    from huggingface_hub import snapshot_download

    repo = REPOS[args.engine]
    progress("다운로드 시작: %s" % repo, 0)
    patterns = DOWNLOAD_PATTERNS.get(args.engine)
    retryable = _network_errors()
    attempt = 0
    while True:
        attempt += 1
        try:
            path = snapshot_download(repo_id=repo, allow_patterns=patterns)
            break
        except retryable as e:
            if attempt >= DOWNLOAD_ATTEMPTS or _retry_cannot_mend(e):
                raise
            pause = _retry_pause(e, attempt)
            if pause is None:
                raise
            progress("재시도: %s" % e)
            if pause > 0:
                _sleep(pause)
    _result([], {"path": path})


def mode_translate(args):
    items = read_json_file(args.segments)
    import torch
    from transformers import AutoTokenizer, AutoModelForSeq2SeqLM

    cuda = args.device == "cuda" and torch.cuda.is_available()
    device = "cuda" if cuda else "cpu"
    repo = REPOS[args.engine]
    progress("번역 모델 로딩")
    t0 = time.perf_counter()
    tokenizer = AutoTokenizer.from_pretrained(repo, src_lang=args.src_lang)
    model = AutoModelForSeq2SeqLM.from_pretrained(
        repo, dtype=torch.float16 if cuda else torch.float32)
    model = model.to(device)
    model.eval()
    load_s = time.perf_counter() - t0

    forced_bos = tokenizer.convert_tokens_to_ids(args.tgt_lang)
    total = len(items)
    out = []
    t0 = time.perf_counter()
    for i in range(0, total, TRANSLATE_BATCH):
        batch = items[i:i + TRANSLATE_BATCH]
        done = i + len(batch)
        progress("번역 중 %d/%d" % (done, total), done / total * 100)
        enc = tokenizer([it["text"] for it in batch], return_tensors="pt",
                        padding=True, truncation=True,
                        max_length=TRANSLATE_MAX_TOKENS).to(device)
        generated = model.generate(**enc, forced_bos_token_id=forced_bos,
                                   num_beams=4, max_new_tokens=TRANSLATE_MAX_TOKENS)
        texts = tokenizer.batch_decode(generated, skip_special_tokens=True)
        for it, text in zip(batch, texts):
            out.append({"id": it["id"], "text": text})
    infer_s = time.perf_counter() - t0
    _result(out, {"load_s": load_s, "infer_s": infer_s, "device": device})


def _dies_with_worker():
    """What an installer child runs before it starts, on Linux: it is killed
    when the worker ends, as the worker is when the program ends."""
    if not sys.platform.startswith("linux"):
        return None
    try:
        import ctypes
        import signal
        prctl = ctypes.CDLL(None, use_errno=True).prctl
    except (ImportError, OSError, AttributeError):
        return None
    worker = os.getpid()

    def preexec():
        prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
        # The worker may have ended before the signal was asked for.
        if os.getppid() != worker:
            os._exit(1)
    return preexec


def _install_pykakasi():
    """Install pykakasi into this interpreter's environment with pip; pip's
    output goes to standard error, which the protocol leaves to people."""
    progress("pykakasi 설치 중")
    sys.stderr.flush()
    subprocess.run([sys.executable] + PIP_INSTALL_PYKAKASI, stdin=subprocess.DEVNULL,
                   stdout=2, stderr=2, check=True, preexec_fn=_dies_with_worker())
    importlib.invalidate_caches()


def _import_pykakasi():
    try:
        import pykakasi
    except ImportError:
        _install_pykakasi()
        import pykakasi
    return pykakasi


def mode_reading(args):
    pykakasi = _import_pykakasi()
    items = read_json_file(args.segments)
    kks = pykakasi.kakasi()
    out = []
    for it in items:
        reading = "".join(part["hira"] for part in kks.convert(it["text"]))
        out.append({"id": it["id"], "text": reading})
    _result(out, {})


# ---------------------------------------------------------------------------
# Main


def _run_engine(args):
    if args.engine not in ENGINES:
        raise RuntimeError("engine %s is not runnable in this environment" % args.engine)
    import torch

    cuda = args.device == "cuda"
    if cuda and not torch.cuda.is_available():
        raise RuntimeError(CUDA_UNAVAILABLE)
    samples, offset = load_audio(args.audio, args.start, args.end)
    if cuda:
        torch.cuda.reset_peak_memory_stats()
    engine = ENGINES[args.engine]
    t0 = time.perf_counter()
    if args.mode == "align":
        segments_in = read_json_file(args.segments)
        segments, meta = engine(samples, args, offset, segments_in)
    else:
        segments, meta = engine(samples, args, offset)
    total_s = time.perf_counter() - t0
    add_measurements(meta, args, torch, total_s, len(samples) / SAMPLE_RATE)
    _result(segments, meta)


def _job(args):
    register_extra_engines()
    if args.engine not in REPOS:
        raise RuntimeError("unknown engine %s" % args.engine)
    if args.mode == "download":
        mode_download(args)
    elif args.mode == "translate":
        mode_translate(args)
    elif args.mode == "reading":
        mode_reading(args)
    else:
        _run_engine(args)


def use_models_dir(models_dir):
    """The hub's cache in the models folder, for the worker and every process
    that it starts, whatever the user's own hub settings say: set before the
    hub is imported, which reads them once."""
    for name in HUB_SETTINGS_CLEARED:
        os.environ.pop(name, None)
    os.environ["HF_HOME"] = models_dir
    os.environ["HF_HUB_CACHE"] = os.path.join(models_dir, "hub")


def run(argv, out):
    """Run one job, writing protocol lines to `out`; gives the exit code."""
    global _out
    _out = out
    args = parse_args(argv)
    args.models_dir = os.path.abspath(args.models_dir)
    use_models_dir(args.models_dir)
    os.environ["HF_HUB_DISABLE_TELEMETRY"] = "1"
    os.environ["PYTHONIOENCODING"] = "utf-8"
    try:
        _job(args)
    except Exception as e:
        traceback.print_exc(file=sys.stderr)
        sys.stderr.flush()
        _error(e)
        return 1
    return 0


def main(argv=None):
    return run(sys.argv[1:] if argv is None else argv, _claim_stdout())


if __name__ == "__main__":
    sys.exit(main())
