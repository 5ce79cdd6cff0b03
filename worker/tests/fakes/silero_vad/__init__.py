"""Stand-in for silero-vad, laid out as the package is: importing it imports its model module,
which sets PyTorch to one thread, as the real one does."""
from silero_vad.model import load_silero_vad  # noqa: F401
from silero_vad.utils_vad import get_speech_timestamps  # noqa: F401
