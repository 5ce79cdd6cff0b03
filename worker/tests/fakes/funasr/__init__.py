import os
import runpy
import sys

from _fakelog import record, record_threads, config, text_at

# Model classes registered by the package's own model modules.
tables = {}


class AutoModel:
    def __init__(self, **kwargs):
        record("funasr.AutoModel", registered=sorted(tables), **kwargs)
        # Like the real loader: remote code from the model folder is run
        # when it is trusted.
        if kwargs.get("trust_remote_code"):
            code = kwargs.get("remote_code") or os.path.join(kwargs["model"], "model.py")
            runpy.run_path(code)
        self.count = 0

    # SenseVoice's language ids; like the real model, an unknown language
    # falls back to automatic detection without a word.
    LANGUAGE_IDS = {"auto": 0, "zh": 3, "en": 4, "yue": 7, "ja": 11, "ko": 12, "nospeech": 13}

    def generate(self, input, input_len=None, progress_callback=None, **cfg):
        kwargs = dict(cfg, input=input)
        if input_len is not None:
            kwargs["input_len"] = input_len
        record("funasr.AutoModel.generate", **kwargs)
        record_threads("funasr.AutoModel.generate")
        language = cfg.get("language", "auto")
        record("funasr.language_used", language if language in self.LANGUAGE_IDS else "auto")
        text = text_at(self.count)
        self.count += 1
        if text is None:
            return []
        return [{"key": "x", "text": "<|ja|><|NEUTRAL|><|Speech|><|withitn|>" + text}]
