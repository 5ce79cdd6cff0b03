import os
import runpy
import sys

from _fakelog import record, config, text_at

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

    def generate(self, **kwargs):
        record("funasr.AutoModel.generate", **kwargs)
        text = text_at(self.count)
        self.count += 1
        if text is None:
            return []
        return [{"key": "x", "text": "<|ja|><|NEUTRAL|><|Speech|><|withitn|>" + text}]
