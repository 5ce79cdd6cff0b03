import { describe, expect, it } from 'vitest';
import { charDiff, diffErrorRate, diffLine, stripAnnotations, type Segment } from './diff';

const s = (t: Segment['t'], text: string): Segment => ({ t, text });

describe('charDiff and diffErrorRate', () => {
  it.each<[string, string, Segment[], number]>([
    ['abc', 'abc', [s('same', 'abc')], 0],
    ['abd', 'axd', [s('same', 'a'), s('del', 'b'), s('ins', 'x'), s('same', 'd')], 2 / 3],
    ['ab', 'ba', [s('del', 'a'), s('same', 'b'), s('ins', 'a')], 1],
    ['ab', 'xy', [s('del', 'ab'), s('ins', 'xy')], 2],
    ['abd', 'aXbYd', [s('same', 'a'), s('ins', 'X'), s('same', 'b'), s('ins', 'Y'), s('same', 'd')], 2 / 3],
    ['aXbYd', 'abd', [s('same', 'a'), s('del', 'X'), s('same', 'b'), s('del', 'Y'), s('same', 'd')], 0.4],
    ['全て', 'すべて', [s('del', '全'), s('ins', 'すべ'), s('same', 'て')], 1.5],
    ['今日はいい天気', '今日は いい天気', [s('same', '今日は'), s('ins', ' '), s('same', 'いい天気')], 1 / 7],
    ['', 'ため息', [s('ins', 'ため息')], 1],
    ['abc', '', [s('del', 'abc')], 1],
    ['', '', [], 0],
    // one astral character is one unit: one deletion, one insertion, rate over 2 characters
    ['𠮷野', '吉野', [s('del', '𠮷'), s('ins', '吉'), s('same', '野')], 1],
    ['a😀b', 'ab', [s('same', 'a'), s('del', '😀'), s('same', 'b')], 1 / 3],
    ['Ab', 'ab', [s('del', 'A'), s('ins', 'a'), s('same', 'b')], 1],
  ])('%j against %j', (ref, hyp, segments, rate) => {
    const got = charDiff(ref, hyp);
    expect(got).toEqual(segments);
    expect(diffErrorRate(got, ref)).toBeCloseTo(rate, 12);
  });

  it('never puts two segments of one kind side by side', () => {
    const got = charDiff('こんにちは世界です', 'こんばんは世界でした');
    for (let k = 1; k < got.length; k++) expect(got[k].t).not.toBe(got[k - 1].t);
    expect(got.filter((x) => x.t !== 'ins').map((x) => x.text).join('')).toBe('こんにちは世界です');
    expect(got.filter((x) => x.t !== 'del').map((x) => x.text).join('')).toBe('こんばんは世界でした');
  });
});

describe('stripAnnotations', () => {
  it.each([
    ['（山根）こんにちは(ため息)', 'こんにちは'],
    ['a)b', 'ab'],
    ['a(b', 'a'],
    ['a(b(x)d)e', 'ae'],
    ['(（x)）y', 'y'],
    ['(x）y', 'y'],
    [' 空白 そのまま ', ' 空白 そのまま '],
  ])('%j', (text, out) => {
    expect(stripAnnotations(text)).toBe(out);
  });
});

describe('diffLine', () => {
  const ref = (text: string, start_ms = 1000, end_ms = 3000) => ({ start_ms, end_ms, text });
  it('joins the overlapping engine cues with a space and skips those that only touch', () => {
    const line = diffLine(ref('今日はいい天気'), [ref('前', 0, 1000), ref('今日は', 900, 2000), ref('いい天気', 2000, 3500), ref('後', 3000, 4000)], false);
    expect(line.segments).toEqual([s('same', '今日は'), s('ins', ' '), s('same', 'いい天気')]);
    expect(Math.round(line.rate * 100)).toBe(14);
  });

  it('strips the reference only when asked, and shows no text when nothing overlaps', () => {
    expect(diffLine(ref('(ため息)'), [ref('はあ')], true)).toEqual({ ref: '', segments: [s('ins', 'はあ')], rate: 1 });
    expect(diffLine(ref('(ため息)'), [], true)).toEqual({ ref: '', segments: null, rate: 0 });
    expect(diffLine(ref('（山根）はい'), [ref('はい')], false).segments?.[0]).toEqual(s('del', '（山根）'));
  });

  it('trims the Unicode way, ideographic space and byte order mark included', () => {
    expect(diffLine(ref('\u3000はい\uFEFF'), [ref(' はい\n')], false)).toMatchObject({ segments: [s('same', 'はい')], rate: 0 });
  });

  it('writes rates to the nearest whole percent, halves up', () => {
    expect(Math.round(diffLine(ref('abd'), [ref('axd')], false).rate * 100)).toBe(67);
    expect(Math.round(diffLine(ref('全て'), [ref('すべて')], false).rate * 100)).toBe(150);
  });
});
