"""FAKE_VAD lists where the model finds speech, in seconds.

Like the real get_speech_timestamps, the regions are whole sample numbers; asked for seconds, it
rounds them to `time_resolution` decimals (one by default) and keeps them inside the audio.
"""
from _fakelog import record, record_threads, config


def get_speech_timestamps(audio, model, **kwargs):
    record("silero_vad.get_speech_timestamps", audio, model, **kwargs)
    record_threads("silero_vad.get_speech_timestamps")
    sampling_rate = kwargs.get("sampling_rate", 16000)
    return_seconds = kwargs.get("return_seconds", False)
    time_resolution = kwargs.get("time_resolution", 1)
    speeches = [{"start": int(round(s * sampling_rate)), "end": int(round(e * sampling_rate))}
                for s, e in config("VAD", [])]
    if return_seconds:
        audio_length_seconds = len(audio) / sampling_rate
        for speech in speeches:
            speech["start"] = max(round(speech["start"] / sampling_rate, time_resolution), 0)
            speech["end"] = min(round(speech["end"] / sampling_rate, time_resolution),
                                audio_length_seconds)
    return speeches
