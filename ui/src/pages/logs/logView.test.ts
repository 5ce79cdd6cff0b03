import { describe, expect, it } from 'vitest';
import type { LogEntry } from '../../api';
import { formatClock } from '../../format';
import { alreadyHeld, appendAllCapped, appendCapped, copyText, filterEntries, withLateEntries } from './logView';

const entry = (i: number, level: LogEntry['level'] = 'INFO', source = 'app', msg = `m${i}`): LogEntry => ({
  ts_ms: 1_700_000_000_000 + i,
  level,
  source,
  msg,
});

describe('appendCapped', () => {
  it('grows to 3,001, then cuts to the newest 2,500 plus the new one', () => {
    let list = Array.from({ length: 3000 }, (_, i) => entry(i));
    list = appendCapped(list, entry(3000));
    expect(list).toHaveLength(3001);
    list = appendCapped(list, entry(3001));
    expect(list).toHaveLength(2501);
    expect(list[0].msg).toBe('m501');
    expect(list[2499].msg).toBe('m3000');
    expect(list[2500].msg).toBe('m3001');
  });

  it('cuts a batch the same way as one entry after another', () => {
    const start = Array.from({ length: 2990 }, (_, i) => entry(i));
    for (const n of [0, 1, 11, 12, 600]) {
      const batch = Array.from({ length: n }, (_, i) => entry(10_000 + i));
      expect(appendAllCapped(start, batch)).toEqual(batch.reduce(appendCapped, start));
    }
  });

  it('never changes the list it was given', () => {
    const list = [entry(0)];
    const next = appendCapped(list, entry(1));
    expect(list).toHaveLength(1);
    expect(next).not.toBe(list);
  });
});

describe('filterEntries', () => {
  const list = [
    entry(1, 'INFO', 'asr_transcribe', '시작'),
    entry(2, 'WARN', 'translate', 'Batch failed'),
    entry(3, 'ERROR', 'worker', 'CUDA out of memory'),
    entry(4, 'INFO', 'ui:drop', '파일 1개 드롭'),
  ];
  const ids = (l: LogEntry[]) => l.map((e) => e.ts_ms - 1_700_000_000_000);

  it.each([
    ['ALL', '', [1, 2, 3, 4]],
    ['WARN', '', [2, 3]],
    ['ERROR', '', [3]],
    ['ALL', 'WORKER', [3]],
    ['ALL', 'batch', [2]],
    // the end of the source, the joining space and the start of the message
    ['ALL', 'scribe 시', [1]],
    ['ALL', 'drop 파일', [4]],
    ['ALL', ' ', [1, 2, 3, 4]],
    ['WARN', 'memory', [3]],
    ['ERROR', 'batch', []],
    ['ALL', 'nowhere', []],
  ] as const)('level %s, search %j', (level, search, expected) => {
    expect(ids(filterEntries(list, level, search))).toEqual(expected);
  });

  it('does not trim the search text', () => {
    expect(ids(filterEntries(list, 'ALL', ' worker'))).toEqual([]);
    expect(ids(filterEntries(list, 'ALL', 'r CUDA'))).toEqual([3]);
  });
});

describe('copyText', () => {
  it('writes local time, level in brackets, source, colon and message, one per line', () => {
    const a = entry(7, 'WARN', 'translate', 'two\nlines');
    const b = entry(8, 'ERROR', 'worker', 'x');
    expect(copyText([a, b])).toBe(
      `${formatClock(a.ts_ms)} [WARN] translate: two\nlines\n${formatClock(b.ts_ms)} [ERROR] worker: x`,
    );
    expect(copyText([])).toBe('');
  });
});

describe('alreadyHeld', () => {
  const answer = [entry(1), entry(5, 'INFO', 'app', '로그를 지웠습니다.')];
  it.each([
    ['the entry the answer ends with', entry(5, 'INFO', 'app', '로그를 지웠습니다.'), true],
    ['a newer entry', entry(6, 'INFO', 'app', '로그를 지웠습니다.'), false],
    ['another entry of the same millisecond', entry(5, 'INFO', 'app', '다른 줄'), false],
    ['an older entry the answer does not hold', entry(3), false],
    ['an older entry the answer holds', entry(1), true],
  ])('%s', (_, e, held) => {
    expect(alreadyHeld(answer, e)).toBe(held);
    expect(alreadyHeld([], e)).toBe(false);
  });
});

describe('withLateEntries', () => {
  // An entry logged after get_logs took its answer, heard while the answer was on its way, must
  // survive the answer replacing the list; one the answer already holds is not shown twice.
  const answer = [entry(1), entry(2)];
  it.each([
    ['nothing heard', [], [1, 2]],
    ['an entry logged after the answer was taken', [entry(3)], [1, 2, 3]],
    ['an entry the answer holds and a later one', [entry(2), entry(3)], [1, 2, 3]],
  ])('%s', (_, heard, ids) => {
    expect(withLateEntries(answer, heard).map((e) => e.ts_ms - 1_700_000_000_000)).toEqual(ids);
  });
});
