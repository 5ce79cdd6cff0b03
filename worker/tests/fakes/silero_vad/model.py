import torch

from _fakelog import record

# What the real model module does when it is imported (every release from 5.1.2 to 6.2.1).
torch.set_num_threads(1)


class _Vad:
    fake_name = "silero-vad-model"


def load_silero_vad(**kwargs):
    record("silero_vad.load_silero_vad", **kwargs)
    return _Vad()
