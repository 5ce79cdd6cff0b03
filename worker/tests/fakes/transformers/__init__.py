from _fakelog import record, record_threads, config, text_at


class _GenerationConfig:
    def __init__(self, with_languages):
        self.lang_to_id = {"<|ja|>": 50266} if with_languages else {}


class _PipelineModel:
    def __init__(self):
        kind = config("GEN_CONFIG", "languages")
        self.generation_config = None if kind == "none" else _GenerationConfig(kind == "languages")


# The language codes of the Whisper tokenizer: two-letter codes, and "haw"
# and "yue" which have none.
WHISPER_CODES = (
    "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs "
    "ro da hu ta no th ur hr bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk "
    "br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc ka be tg sd gu "
    "am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su "
    "yue").split()


def _check_generate_kwargs(generate_kwargs):
    # Like the real Whisper generation: a language must be a known code (or
    # its token); anything else is refused.
    language = generate_kwargs.get("language")
    if "language" in generate_kwargs and language not in WHISPER_CODES and \
            language not in ["<|%s|>" % c for c in WHISPER_CODES]:
        raise ValueError("Unsupported language: %s. Language should be one of: %s."
                         % (language, WHISPER_CODES))
    task = generate_kwargs.get("task")
    if task is not None and task not in ("transcribe", "translate"):
        raise ValueError("The `%s` task is not supported." % task)


class _Pipeline:
    def __init__(self):
        self.model = _PipelineModel()

    # The parameters that the real speech-recognition pipeline takes; any
    # other keyword is a TypeError there too.
    def __call__(self, inputs, *, batch_size=None, num_workers=None,
                 chunk_length_s=None, stride_length_s=None, ignore_warning=None,
                 decoder_kwargs=None, return_timestamps=None, return_language=None,
                 generate_kwargs=None, max_new_tokens=None):
        kwargs = {k: v for k, v in (
            ("batch_size", batch_size), ("num_workers", num_workers),
            ("chunk_length_s", chunk_length_s), ("stride_length_s", stride_length_s),
            ("ignore_warning", ignore_warning), ("decoder_kwargs", decoder_kwargs),
            ("return_timestamps", return_timestamps), ("return_language", return_language),
            ("generate_kwargs", generate_kwargs), ("max_new_tokens", max_new_tokens))
            if v is not None}
        record("pipeline.__call__", inputs, **kwargs)
        record_threads("pipeline.__call__")
        _check_generate_kwargs(generate_kwargs or {})
        return [{"text": text_at(i)} for i in range(len(inputs))]


def pipeline(task, **kwargs):
    record("transformers.pipeline", task, **kwargs)
    return _Pipeline()


class _Features:
    fake_name = "features"

    def to(self, *args, **kwargs):
        record("features.to", *args, **kwargs)
        return self


class _Inputs:
    def __init__(self):
        self.input_features = _Features()


class WhisperProcessor:
    fake_name = "whisper-processor"

    @classmethod
    def from_pretrained(cls, repo, **kwargs):
        record("WhisperProcessor.from_pretrained", repo, **kwargs)
        return cls()

    def __call__(self, audio, **kwargs):
        record("WhisperProcessor.__call__", audio, **kwargs)
        return _Inputs()

    def batch_decode(self, ids, **kwargs):
        record("WhisperProcessor.batch_decode", ids, **kwargs)
        return [text_at(ids[0][0])]


class WhisperForConditionalGeneration:
    fake_name = "whisper-model"

    def __init__(self, dtype):
        self.dtype = dtype
        self.device = "cpu"
        self.count = 0

    @classmethod
    def from_pretrained(cls, repo, **kwargs):
        record("WhisperForConditionalGeneration.from_pretrained", repo, **kwargs)
        return cls(kwargs.get("dtype"))

    def to(self, device):
        record("WhisperForConditionalGeneration.to", device)
        self.device = "fake-" + device
        return self

    def eval(self):
        record("WhisperForConditionalGeneration.eval")
        return self

    def generate(self, features, **kwargs):
        record("WhisperForConditionalGeneration.generate", features, **kwargs)
        record_threads("WhisperForConditionalGeneration.generate")
        self.count += 1
        return [[self.count - 1]]


class _Encoding(dict):
    def to(self, device):
        record("encoding.to", device)
        return self


class AutoTokenizer:
    @classmethod
    def from_pretrained(cls, repo, **kwargs):
        record("AutoTokenizer.from_pretrained", repo, **kwargs)
        return cls()

    def convert_tokens_to_ids(self, token):
        record("AutoTokenizer.convert_tokens_to_ids", token)
        return 256098

    def __call__(self, texts, **kwargs):
        record("AutoTokenizer.__call__", texts, **kwargs)
        return _Encoding(texts=list(texts))

    def batch_decode(self, outputs, **kwargs):
        record("AutoTokenizer.batch_decode", outputs, **kwargs)
        return list(outputs)


class AutoModelForSeq2SeqLM:
    @classmethod
    def from_pretrained(cls, repo, **kwargs):
        record("AutoModelForSeq2SeqLM.from_pretrained", repo, **kwargs)
        return cls()

    def to(self, device):
        record("AutoModelForSeq2SeqLM.to", device)
        return self

    def eval(self):
        record("AutoModelForSeq2SeqLM.eval")
        return self

    def generate(self, texts=(), **kwargs):
        record("AutoModelForSeq2SeqLM.generate", texts=texts, **kwargs)
        return ["[ko] " + t for t in texts]
