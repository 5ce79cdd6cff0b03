"""The pinned package lists of the three Python environments."""
import os
import re

import pytest

from workerkit import WORKER_DIR

REAZON = ("reazonspeech-nemo-asr @ https://github.com/reazon-research/reazonspeech/archive/"
          "2d4d4762e7ee294ac8e47a177ac2e9b0e8d0d43f.zip#subdirectory=pkg/nemo-asr")

COMMON = {"torch": "2.11.0+cu128", "torchaudio": "2.11.0+cu128", "librosa": "1.0.0",
          "numpy": "2.5.4", "silero-vad": "6.2.3", "soundfile": "0.14.0"}
PINS = {
    "main": dict(COMMON, transformers="5.22.1", accelerate="1.15.0", huggingface_hub="2.4.0",
                 tokenizers="0.23.3", funasr="1.4.17", modelscope="1.40.2",
                 pykakasi="2.3.0", setuptools="78.1.0", **{"hf-xet": "1.7.1"},
                 safetensors="0.8.0", sentencepiece="0.2.2", jiwer="4.0.0"),
    "qwen": dict(COMMON, transformers="4.57.6", accelerate="1.12.0", huggingface_hub="0.36.2",
                 tokenizers="0.22.2", gradio="6.17.3", nagisa="0.2.11", Cython="3.3.0",
                 setuptools="78.1.0", **{"qwen-asr": "0.0.6", "qwen-omni-utils": "0.0.9"}),
    "nemo": dict(COMMON, transformers="5.22.1", lightning="2.4.0", lhotse="1.33.0",
                 omegaconf="2.3.0", huggingface_hub="2.4.0", tokenizers="0.23.3",
                 setuptools="81.0.0", wheel="0.48.0", packaging="24.2",
                 **{"nemo-toolkit": "3.0.0", "pytorch-lightning": "2.6.6",
                    "hydra-core": "1.3.2"}),
}
SIZES = {"main": 111, "qwen": 99, "nemo": 151}
OWN = {"funasr": "main", "pykakasi": "main", "qwen-asr": "qwen", "nemo-toolkit": "nemo",
       "reazonspeech-nemo-asr": "nemo"}


def read_list(env):
    path = os.path.join(WORKER_DIR, "requirements-%s.txt" % env)
    with open(path, "rb") as f:
        raw = f.read()
    assert not raw.startswith(b"\xef\xbb\xbf") and b"\r" not in raw
    assert raw.endswith(b"\n") and not raw.endswith(b"\n\n")
    return raw.decode("utf-8").splitlines()


def name_of(line):
    return re.split(r"==| @ ", line)[0]


@pytest.mark.parametrize("env", ["main", "qwen", "nemo"])
def test_list_shape(env):
    lines = read_list(env)
    assert len(lines) == SIZES[env]
    for line in lines:
        assert line == REAZON or re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9_.\-]*==[0-9][0-9A-Za-z.+]*",
                                              line), line
    names = [name_of(l) for l in lines]
    assert len(set(n.lower() for n in names)) == len(names)
    run = names[:-1] if env == "main" else names
    assert run == sorted(run, key=str.lower)
    if env == "main":
        assert lines[-1] == "pykakasi==2.3.0"
    pins = dict(l.split("==") for l in lines if l != REAZON)
    for name, version in PINS[env].items():
        assert pins[name] == version, name
    for name, owner in OWN.items():
        assert (name in names) == (env == owner), name


def test_nemo_takes_reazonspeech_from_a_fixed_revision():
    assert read_list("nemo")[102] == REAZON
