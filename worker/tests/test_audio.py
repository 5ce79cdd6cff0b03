"""Audio loading: channels, sample rate, time range and the measured length."""
import numpy as np
import pytest

from workerkit import write_wav, run_inproc


def test_stereo_is_averaged_into_mono(worker, tmp_path):
    left = np.full(1600, 0.5, dtype=np.float32)
    right = np.full(1600, -0.25, dtype=np.float32)
    path = write_wav(tmp_path / "st.wav", data=np.stack([left, right], axis=1))
    samples, offset = worker.load_audio(path)
    assert samples.dtype == np.float32 and samples.ndim == 1
    assert np.allclose(samples, 0.125)
    assert offset == 0.0


def test_wrong_sample_rate_names_the_rate(worker, tmp_path):
    path = write_wav(tmp_path / "cd.wav", seconds=0.1, rate=44100)
    with pytest.raises(RuntimeError, match=r"^16kHz mono WAV required \(got 44100Hz\)$"):
        worker.load_audio(path)


# File of 3 s; the ramp makes sample i hold i / 10**6.
@pytest.mark.parametrize("start,end,first,count,offset", [
    (None, None, 0, 48000, 0.0),
    (1.0, 2.0, 16000, 16000, 1.0),
    (1.0, 0.0, 16000, 32000, 1.0),           # end 0: up to the end of the file
    (0.00009, None, 1, 47999, 0.00009),      # cut towards zero
    (2.5, 10.0, 40000, 8000, 2.5),           # past the end: fewer samples
    (10.0, 0.0, None, 0, 10.0),              # starts past the end: no samples
    (-1.0, 2.0, 0, 32000, 0.0),              # negative start: from the beginning
    (2.0, 1.0, None, 0, 2.0),                # reversed range: no samples
    (None, -1.0, None, 0, 0.0),              # negative end: no samples
    (-2.0, -1.0, None, 0, 0.0),
])
def test_time_range(worker, tmp_path, start, end, first, count, offset):
    path = write_wav(tmp_path / "ramp.wav", seconds=3)
    samples, off = worker.load_audio(path, start, end)
    assert len(samples) == count
    if count:
        assert samples[0] == pytest.approx(first / 1e6, abs=1e-9)
    assert off == pytest.approx(offset)


def test_audio_s_is_the_length_of_the_loaded_range(worker, tmp_path, fake):
    path = write_wav(tmp_path / "ramp.wav", seconds=3)
    fake(vad=[])
    code, lines = run_inproc(worker, ["--engine", "kana-whisper", "--models-dir",
                                      str(tmp_path / "m"), "--device", "cpu", "--audio", path,
                                      "--start", "0.5", "--end", "2.25"])
    assert code == 0
    assert lines[-1]["meta"]["audio_s"] == 1.75
