import funasr


class SenseVoiceSmall:
    pass


funasr.tables["SenseVoiceSmall"] = SenseVoiceSmall
