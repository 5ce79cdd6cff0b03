import os
import types

import soundfile

from _fakelog import record, record_threads, config, text_at


class _Hypothesis:
    def __init__(self, text):
        self.text = text


class ASRModel:
    fake_name = "nemo-model"

    def __init__(self):
        self.count = 0

    @classmethod
    def restore_from(cls, path, **kwargs):
        record("ASRModel.restore_from", os.path.basename(path), **kwargs)
        return cls()

    def cuda(self):
        record("ASRModel.cuda")
        return self

    def eval(self):
        record("ASRModel.eval")
        return self

    def transcribe(self, paths, **kwargs):
        info = soundfile.info(paths[0])
        record("ASRModel.transcribe", [os.path.basename(p) for p in paths],
               folder=os.path.dirname(paths[0]), samplerate=info.samplerate,
               frames=info.frames, **kwargs)
        record_threads("ASRModel.transcribe")
        text = text_at(self.count)
        self.count += 1
        if config("HYP_KIND", "object") == "str":
            return [text]
        return [_Hypothesis(text)]


models = types.SimpleNamespace(ASRModel=ASRModel)
