from _fakelog import record, record_threads, text_at


class _Model:
    fake_name = "reazonspeech-model"

    def __init__(self):
        self.count = 0


class _Audio:
    fake_name = "reazonspeech-audio"


class _Ret:
    def __init__(self, text):
        self.text = text
        self.subwords = []
        self.segments = []


def load_model(device="cuda"):
    record("reazonspeech.load_model", device=device)
    return _Model()


def audio_from_numpy(array, samplerate):
    record("reazonspeech.audio_from_numpy", array, samplerate)
    return _Audio()


def transcribe(model, audio, config=None):
    record("reazonspeech.transcribe", model, audio)
    record_threads("reazonspeech.transcribe")
    text = text_at(model.count)
    model.count += 1
    return _Ret(text)
