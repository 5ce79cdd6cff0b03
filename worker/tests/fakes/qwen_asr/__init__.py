from _fakelog import record, record_threads, config, text_at


class _Result:
    def __init__(self, text):
        self.language = "Japanese"
        self.text = text


class Qwen3ASRModel:
    @classmethod
    def from_pretrained(cls, repo, **kwargs):
        record("Qwen3ASRModel.from_pretrained", repo, **kwargs)
        return cls()

    def transcribe(self, audio, language=None, **kwargs):
        record("Qwen3ASRModel.transcribe", audio=audio, language=language, **kwargs)
        record_threads("Qwen3ASRModel.transcribe")
        return [_Result(text_at(i)) for i in range(len(audio))]


class _Item:
    def __init__(self, text, start, end):
        self.text = text
        self.start_time = start
        self.end_time = end


class Qwen3ForcedAligner:
    def __init__(self):
        self.count = 0

    @classmethod
    def from_pretrained(cls, repo, **kwargs):
        record("Qwen3ForcedAligner.from_pretrained", repo, **kwargs)
        return cls()

    def align(self, audio, text, language, **kwargs):
        record("Qwen3ForcedAligner.align", audio=audio, text=text, language=language, **kwargs)
        answers = config("ALIGN", [])
        items = answers[self.count] if self.count < len(answers) else []
        self.count += 1
        return [[_Item(*it) for it in items]]
