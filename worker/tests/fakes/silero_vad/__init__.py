from _fakelog import record, config


class _Vad:
    fake_name = "silero-vad-model"


def load_silero_vad(**kwargs):
    record("silero_vad.load_silero_vad", **kwargs)
    return _Vad()


def get_speech_timestamps(audio, model, **kwargs):
    record("silero_vad.get_speech_timestamps", audio, model, **kwargs)
    return [{"start": s, "end": e} for s, e in config("VAD", [])]
