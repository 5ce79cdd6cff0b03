import { describe, expect, test } from 'vitest';
import type { Cue } from '../api';
import {
  deleteCueById,
  insertCueAt,
  mergeWithNext,
  patchCueList,
  renumberCues,
  replaceInCues,
  shiftCues,
  splitCueAt,
  splitText,
} from './cues';
import { cue } from '../testing/fixtures';


const times = (cues: Cue[]) => cues.map((c) => [c.id, c.start_ms, c.end_ms]);

describe('renumberCues', () => {
  test('numbers by position, reusing cues already numbered right, always a new list', () => {
    const a = cue(1, 0, 1);
    const b = cue(5, 2, 3);
    const list = [a, b];
    const out = renumberCues(list);
    expect(out).not.toBe(list);
    expect(out[0]).toBe(a);
    expect(out[1]).toEqual({ ...b, id: 2 });
    expect(b.id).toBe(5);
  });
});

describe('insertCueAt', () => {
  test.each([
    ['rounds half upwards and goes after cues that start at the same time', 5000.5, [[1, 0, 100], [2, 5001, 5500], [3, 5001, 7001], [4, 6000, 6100]]],
    ['clamps at 0, after the cue that starts at 0', -40, [[1, 0, 100], [2, 0, 2000], [3, 5001, 5500], [4, 6000, 6100]]],
  ])('%s', (_name, ms, expected) => {
    const list = [cue(1, 0, 100), cue(2, 5001, 5500), cue(3, 6000, 6100)];
    const out = insertCueAt(list, ms);
    expect(times(out)).toEqual(expected);
    const added = out.find((c) => c.text === '' && c.end_ms - c.start_ms === 2000)!;
    expect(added).toMatchObject({ text: '', translation: null, speaker: null });
  });

  test('sorts a list whose times were edited out of order, stably', () => {
    const out = insertCueAt([cue(1, 900, 1000, 'late'), cue(2, 100, 200, 'a'), cue(3, 100, 300, 'b')], 5000);
    expect(out.map((c) => c.text)).toEqual(['a', 'b', 'late', '']);
    expect(out.map((c) => c.id)).toEqual([1, 2, 3, 4]);
  });
});

describe('splitText', () => {
  test.each([
    ['caret between two words, the space trimmed', 'ab cd', 0.9, 2, ['ab', 'cd']],
    ['no caret: a quarter of five rounds to 1', 'ab cd', 0.25, undefined, ['a', 'b cd']],
    ['caret at 0 falls back to the ratio', 'abcd', 0.5, 0, ['ab', 'cd']],
    ['caret at the end falls back to the ratio', 'abcd', 0.5, 4, ['ab', 'cd']],
    ['half rounds upwards', 'abc', 0.5, null, ['ab', 'c']],
    ['ideographic, no-break spaces and BOM are trimmed', 'あ\u3000\u00a0い\ufeff', 0.5, 1, ['あ', 'い']],
    ['caret counts UTF-16 units: after a surrogate pair', '😀x', 0.5, 2, ['😀', 'x']],
    ['a line break at the split is trimmed', '첫 줄\n둘째', 0.5, 3, ['첫 줄', '둘째']],
  ])('%s', (_name, text, ratio, caret, expected) => {
    expect(splitText(text, ratio, caret)).toEqual(expected);
  });
});

describe('splitCueAt', () => {
  const list = () => [cue(1, 1000, 3000, 'ab cd', 'tr one', 'A'), cue(2, 4000, 5000, 'next')];

  test.each([
    ['too near the start', 1100],
    ['too near the end', 2900],
    ['outside the cue', 3500],
  ])('does nothing %s', (_name, ms) => {
    const l = list();
    expect(splitCueAt(l, 1, ms)).toBe(l);
  });

  test('an unknown id answers the same list', () => {
    const l = list();
    expect(splitCueAt(l, 9, 2000)).toBe(l);
  });

  test('just over 100 ms splits there and renumbers', () => {
    const out = splitCueAt(list(), 1, 1101);
    expect(times(out)).toEqual([[1, 1000, 1101], [2, 1101, 3000], [3, 4000, 5000]]);
  });

  test('rounds the time and keeps the speaker on both halves', () => {
    const out = splitCueAt(list(), 1, 2000.4, 2);
    expect(out.slice(0, 2)).toEqual([cue(1, 1000, 2000, 'ab', 'tr', 'A'), cue(2, 2000, 3000, 'cd', 'one', 'A')]);
  });

  test('an empty translation half is null, an empty text half stays empty', () => {
    const out = splitCueAt([cue(1, 0, 1000, 'x', 'y')], 1, 800);
    expect(out).toEqual([cue(1, 0, 800, 'x', 'y'), cue(2, 800, 1000, '', null)]);
    const empty = splitCueAt([cue(1, 0, 1000, '', '')], 1, 500);
    expect(empty).toEqual([cue(1, 0, 500, '', null), cue(2, 500, 1000, '', null)]);
  });
});

describe('mergeWithNext', () => {
  test('joins texts with a line feed, takes the later end and the first cue\'s fields', () => {
    const out = mergeWithNext([cue(1, 0, 900, 'a', 'x', 'S'), cue(2, 500, 800, 'b', 'y', 'T'), cue(3, 1000, 2000, 'c')], 1);
    expect(out).toEqual([cue(1, 0, 900, 'a\nb', 'x\ny', 'S'), cue(2, 1000, 2000, 'c')]);
  });

  test.each([
    ['text without translation + empty text with translation', ['hi', null], ['', 'tr'], ['hi', 'tr']],
    ['both empty', ['', null], ['', ''], ['', null]],
    ['first empty', ['', 'a'], ['b', null], ['b', 'a']],
  ])('%s', (_name, [t1, tr1], [t2, tr2], [text, translation]) => {
    const out = mergeWithNext([cue(1, 0, 1, t1 as string, tr1), cue(2, 1, 2, t2 as string, tr2)], 1);
    expect(out).toEqual([cue(1, 0, 2, text as string, translation)]);
  });

  test.each([['the last cue', 2], ['an unknown id', 7]])('does nothing for %s', (_name, id) => {
    const l = [cue(1, 0, 1), cue(2, 1, 2)];
    expect(mergeWithNext(l, id)).toBe(l);
  });
});

describe('replaceInCues', () => {
  const list = () => [cue(1, 0, 1, 'a.b axb A.B', 'a.b'), cue(2, 1, 2, 'Straße', null), cue(3, 2, 3, 'none', '')];

  test.each([
    ['matches the find text literally', 'a.b', 'X', 'both', true, ['X axb A.B', 'X'], 2],
    ['folds letter case unless asked not to', 'a.b', 'X', 'both', false, ['X axb X', 'X'], 3],
    ['inserts $& literally', 'axb', '$&', 'both', true, ['a.b $& A.B', 'a.b'], 1],
    ['source scope leaves translations alone', 'a.b', 'X', 'source', true, ['X axb A.B', 'a.b'], 1],
    ['translation scope leaves texts alone', 'a.b', 'X', 'translation', true, ['a.b axb A.B', 'X'], 1],
    ['the inserted text is not searched again', 'a', 'aa', 'source', true, ['aa.b aaxb A.B', 'a.b'], 3],
    ['regular-expression characters mean themselves', '(.*)', 'Y', 'both', true, ['a.b axb A.B', 'a.b'], 0],
  ])('%s', (_name, find, rep, scope, cs, [text, translation], count) => {
    const [out, n] = replaceInCues(list(), find, rep, scope, cs);
    expect(n).toBe(count);
    expect([out[0].text, out[0].translation]).toEqual([text, translation]);
  });

  test('case folding is one to one: ß does not match SS', () => {
    expect(replaceInCues(list(), 'STRASSE', 'x', 'both', false)[1]).toBe(0);
    expect(replaceInCues(list(), 'STRAßE', 'x', 'both', false)[1]).toBe(1);
  });

  test('nothing found or an empty find answers the same list', () => {
    const l = list();
    expect(replaceInCues(l, '', 'x', 'both', false)).toEqual([l, 0]);
    expect(replaceInCues(l, 'zzz', 'x', 'both', false)[0]).toBe(l);
  });

  test('cues without a translation stay without one', () => {
    const [out] = replaceInCues(list(), 'n', 'N', 'both', true);
    expect(out[1].translation).toBeNull();
    expect(out[2]).toMatchObject({ text: 'NoNe', translation: '' });
  });
});

describe('shiftCues', () => {
  test('clamps each time at 0 on its own, keeps order and ids', () => {
    const out = shiftCues([cue(1, 2000, 8000), cue(2, 1000, 4000), cue(3, 9000, 9500)], -5000);
    expect(times(out)).toEqual([[1, 0, 3000], [2, 0, 0], [3, 4000, 4500]]);
  });

  test('a shift by 0 is still a new list', () => {
    const l = [cue(1, 0, 1)];
    expect(shiftCues(l, 0)).not.toBe(l);
  });
});

describe('which operations renumber', () => {
  // Ids out of order show whether an operation renumbers.
  const odd = () => [cue(7, 0, 1000, 'a b'), cue(3, 2000, 3000, 'c d')];
  test.each([
    ['insertCueAt', (l: Cue[]) => insertCueAt(l, 5000), true],
    ['splitCueAt', (l: Cue[]) => splitCueAt(l, 7, 500), true],
    ['mergeWithNext', (l: Cue[]) => mergeWithNext(l, 7), true],
    ['deleteCueById', (l: Cue[]) => deleteCueById(l, 99), true],
    ['shiftCues', (l: Cue[]) => shiftCues(l, 10), false],
    ['replaceInCues', (l: Cue[]) => replaceInCues(l, 'a', 'b', 'both', true)[0], false],
    ['patchCueList', (l: Cue[]) => patchCueList(l, new Map([[3, { text: 'x' }]])), false],
  ])('%s', (_name, op, renumbers) => {
    const ids = op(odd()).map((c) => c.id);
    if (renumbers) expect(ids).toEqual(ids.map((_, i) => i + 1));
    else expect(ids).toEqual([7, 3]);
  });
});

describe('patchCueList', () => {
  test('lays patches over the cues they name and ignores unknown ids', () => {
    const a = cue(1, 0, 1, 'a');
    const out = patchCueList([a, cue(2, 1, 2, 'b')], new Map([[2, { text: 'B', speaker: 'S' }], [9, { text: 'z' }]]));
    expect(out[0]).toBe(a);
    expect(out[1]).toEqual(cue(2, 1, 2, 'B', null, 'S'));
  });
});
