import { describe, expect, it } from 'vitest';
import { folderPrefix, type Cue } from '../../api';
import { lastEndMs } from '../../state/cueIndex';
import { cue } from '../../testing/fixtures';
import {
  activeCues,
  burnDefaultPath,
  burnNote,
  durationOf,
  exportDefaultPath,
  findMatches,
  lenientInt,
  lineCount,
  nextMatch,
  overlayLines,
  playerSeconds,
  shortcutFor,
  type KeyInfo,
} from './workshopLogic';

describe('duration and active cues', () => {
  it('takes the largest of the video, the last cue end and one second', () => {
    expect(durationOf(null, lastEndMs([]))).toBe(1000);
    expect(durationOf(12.5, lastEndMs([cue(1, 0, 3000, 'a')]))).toBe(12_500);
    expect(durationOf(2, lastEndMs([cue(1, 0, 9000, 'a'), cue(2, 100, 500, 'b')]))).toBe(9000);
  });

  it('a cue is active from its start up to, not including, its end; overlaps stay in list order', () => {
    const cues = [cue(1, 0, 1000, 'a'), cue(2, 500, 2000, 'b'), cue(3, 1000, 1500, 'c')];
    expect(activeCues(cues, 999.9).map((c) => c.id)).toEqual([1, 2]);
    expect(activeCues(cues, 1000).map((c) => c.id)).toEqual([2, 3]);
    expect(activeCues(cues, 2000)).toEqual([]);
  });
});

describe('overlay', () => {
  it.each([
    ['bilingual', '번역', { large: '번역', small: '原文' }],
    ['bilingual', null, { large: '原文', small: null }],
    ['bilingual', '', { large: '原文', small: null }],
    ['source', '번역', { large: '原文', small: null }],
    ['translation', '번역', { large: '번역', small: null }],
    ['translation', '', { large: '原文', small: null }],
    ['translation', null, { large: '原文', small: null }],
  ] as const)('%s with translation %j', (mode, tr, lines) =>
    expect(overlayLines(cue(1, 0, 1, '原文', tr), mode)).toEqual(lines),
  );
});

describe('search', () => {
  const cues = [
    cue(1, 0, 1000, 'xABCx'),
    cue(2, 1000, 2000, 'plain', 'has abc'),
    cue(3, 2000, 3000, 'abc too', null),
    cue(4, 2000, 3500, 'abc again'),
    cue(5, 4000, 5000, 'nothing', ''),
  ];
  const ids = (list: Cue[]) => list.map((c) => c.id);

  it.each([
    ['abc', 'both', false, [1, 2, 3, 4]],
    ['abc', 'both', true, [2, 3, 4]],
    ['abc', 'source', false, [1, 3, 4]],
    ['abc', 'translation', false, [2]],
    ['', 'both', false, []],
    ['a.c', 'both', false, []],
  ] as const)('%j in %s (case-sensitive %s)', (find, scope, cs, want) =>
    expect(ids(findMatches(cues, find, scope, cs))).toEqual(want),
  );

  it('"다음 찾기" moves to the next later start, skips a second match with the same start and wraps', () => {
    const matches = findMatches(cues, 'abc', 'both', false);
    const visited: number[] = [];
    let cur = 0;
    for (let i = 0; i < 5; i++) {
      const next = nextMatch(matches, cur)!;
      visited.push(next.id);
      cur = next.start_ms;
    }
    expect(visited).toEqual([2, 3, 1, 2, 3]);
    expect(nextMatch([], 0)).toBeNull();
  });
});

describe('lenient integer of the time shift', () => {
  it.each([
    ['1.9', 1],
    ['250ms', 250],
    ['-1500', -1500],
    ['+20', 20],
    ['  \t 7 8', 7],
    ['-0', -0],
    ['0', 0],
    ['abc', null],
    ['', null],
    ['- 5', null],
    ['.5', null],
    ['99999999999999999999', null],
  ])('%j → %s', (text, n) => expect(lenientInt(text)).toBe(n));
});

describe('playerSeconds', () => {
  it.each([
    [1500, 4, 1.5],
    [3900, 4, 3.9],
    [3950, 4, 3.9],
    [4000, 4, 3.9],
    [6000, 4, 3.9],
    [0, 0.05, 0],
    [6000, Number.NaN, 6],
    [6000, Number.POSITIVE_INFINITY, 6],
  ])('a playhead at %j ms in a video of %j s sends the player to %j s', (ms, duration, s) =>
    expect(playerSeconds(ms, duration)).toBeCloseTo(s, 9),
  );
});

describe('default output paths', () => {
  it.each([
    ['/home/u/v/movie.mkv', '/home/u/v/'],
    ['D:\\v\\movie.mkv', 'D:\\v\\'],
    ['/a\\b/c.mkv', '/a\\b/'],
    ['movie.mkv', ''],
    ['/movie.mkv', ''],
    [null, ''],
  ])('folder of %j is %j', (path, prefix) => expect(folderPrefix(path)).toBe(prefix));

  it('names the export and the burn-in after the project, beside the video', () => {
    expect(exportDefaultPath('/home/u/v/movie.mkv', 'a', 'srt')).toBe('/home/u/v/a.srt');
    expect(exportDefaultPath(null, 'a', 'vtt')).toBe('a.vtt');
    expect(burnDefaultPath('/home/u/v/movie.mkv', 'a')).toBe('/home/u/v/a.subbed.mp4');
    expect(burnDefaultPath('D:\\v\\movie.mkv', 'a')).toBe('D:\\v\\a.subbed.mp4');
  });
});

describe('burn-in note says what the chosen content shows', () => {
  it.each([
    ['translation', '번역이 없는 항목은 표시되지 않습니다.'],
    ['bilingual', '번역이 없는 항목은 원문이 표시됩니다.'],
    ['source', '원문만 표시됩니다.'],
  ] as const)('%s', (mode, tail) => expect(burnNote(mode).endsWith(tail)).toBe(true));
});

describe('keyboard table', () => {
  const k = (key: string, mods: Partial<KeyInfo> = {}): KeyInfo => ({
    key,
    code: key === ' ' ? 'Space' : `Key${key.toUpperCase()}`,
    ctrlKey: false,
    shiftKey: false,
    targetTag: 'BODY',
    ...mods,
  });

  it.each([
    [k('y', { ctrlKey: true }), 'redo'],
    [k('Y', { ctrlKey: true, shiftKey: true }), 'redo'],
    [k('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [k('z', { ctrlKey: true }), 'undo'],
    [k('z', { ctrlKey: true, targetTag: 'TEXTAREA' }), 'undo'],
    [k('S', { ctrlKey: true, shiftKey: true }), 'save'],
    [k('s', { ctrlKey: true, targetTag: 'INPUT' }), 'save'],
    [k('z'), null],
    [k(' '), 'togglePlay'],
    [k(' ', { targetTag: 'BUTTON' }), 'togglePlay'],
    [k(' ', { ctrlKey: true }), 'togglePlay'],
    [k(' ', { targetTag: 'INPUT' }), null],
    [k(' ', { targetTag: 'TEXTAREA' }), null],
    [k(' ', { targetTag: 'SELECT' }), null],
  ])('%j → %s', (info, action) => expect(shortcutFor(info, true)).toBe(action));

  it('Space does nothing without a video element', () => expect(shortcutFor(k(' '), false)).toBeNull());
});

it('line count of a text', () => {
  expect(lineCount('')).toBe(1);
  expect(lineCount('a\nb\nc')).toBe(3);
  expect(lineCount('a\n')).toBe(2);
});
