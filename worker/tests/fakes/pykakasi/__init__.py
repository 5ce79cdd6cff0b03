"""Stand-in for pykakasi: kakasi().convert gives one token per character with its readings, the
hiragana under "hira". Self-contained, so that the tests can also serve it as a wheel."""

_KANJI = {"漢": "かん", "字": "じ", "日": "に", "本": "ほん", "語": "ご"}


def _hira(ch):
    if ch in _KANJI:
        return _KANJI[ch]
    if "\u30a1" <= ch <= "\u30f6":
        return chr(ord(ch) - 0x60)
    return ch


class kakasi:
    def convert(self, text):
        return [{"orig": ch, "hira": _hira(ch), "kana": ch, "hepburn": ch,
                 "kunrei": ch, "passport": ch} for ch in text]
