import re

from _fakelog import record


def rich_transcription_postprocess(text):
    record("rich_transcription_postprocess", text)
    return re.sub(r"<\|[^|]*\|>", "", text)
