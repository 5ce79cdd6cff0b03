from _fakelog import record, config, text_at


class _GenerationConfig:
    def __init__(self, with_languages):
        self.lang_to_id = {"<|ja|>": 50266} if with_languages else {}


class _PipelineModel:
    def __init__(self):
        kind = config("GEN_CONFIG", "languages")
        self.generation_config = None if kind == "none" else _GenerationConfig(kind == "languages")


class _Pipeline:
    def __init__(self):
        self.model = _PipelineModel()

    def __call__(self, inputs, **kwargs):
        record("pipeline.__call__", inputs, **kwargs)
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
