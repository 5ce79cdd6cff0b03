// @ts-expect-error -- the page's sources are typed without Node; these tests run under it
import { setFlagsFromString } from 'node:v8';
// @ts-expect-error -- as above
import { runInNewContext } from 'node:vm';
import { describe, expect, test } from 'vitest';
import type { Cue } from '../api';
import { changedRange, cueIndexOf, keptPositions, lastEndMs, rowOffsets, type Derived } from './cueIndex';
import { patchCue, renumberCues, shiftCues } from './cues';
import { cue } from '../testing/fixtures';

// Ten numbered cues, one every second; cue 10 ends last.
const ten = () => Array.from({ length: 10 }, (_, i) => cue(i + 1, i * 1000, i * 1000 + 800 + i, `t${i + 1}`));

// A cue list changed at the given positions by new cue objects (not made by patchCue).
const replaced = (cues: Cue[], at: Record<number, Partial<Cue>>) => cues.map((c, i) => (at[i] ? { ...c, ...at[i] } : c));

describe('cueIndexOf', () => {
  const numbered = ten();
  const shuffled = [cue(3, 0, 1), cue(7, 0, 1), cue(3, 0, 1), cue(1, 0, 1)];
  test.each([
    ['numbered', numbered, 4, 3],
    ['numbered, id 0', numbered, 0, -1],
    ['numbered, past the end', numbered, 11, -1],
    ['numbered, not whole', numbered, 1.5, -1],
    ['numbered, no id', numbered, null, -1],
    ['ids out of order: the first with the id', shuffled, 3, 0],
    ['ids out of order', shuffled, 1, 3],
    ['ids out of order, missing', shuffled, 2, -1],
    ['numbered after a shift', shiftCues(numbered, 50), 10, 9],
    ['renumbered', renumberCues(shuffled), 4, 3],
  ])('%s', (_, cues, id, at) => expect(cueIndexOf(cues, id)).toBe(at));
});

describe('patchCue', () => {
  test('in a numbered list only that cue is new; the list is new even when no cue has the id', () => {
    const cues = ten();
    const next = patchCue(cues, 4, { text: 'x' });
    expect(next.map((c) => c.text)).toEqual(cues.map((c, i) => (i === 3 ? 'x' : c.text)));
    expect(next.filter((c, i) => c !== cues[i])).toHaveLength(1);
    expect(cues[3].text).toBe('t4');
    for (const id of [0, 11, 2.5]) {
      const same = patchCue(cues, id, { text: 'x' });
      expect(same).not.toBe(cues);
      expect(same).toEqual(cues);
    }
  });

  test('every cue with the id gets the patch where ids repeat', () => {
    const cues = [cue(1, 0, 1, 'a'), cue(2, 0, 1, 'b'), cue(2, 0, 1, 'c')];
    expect(patchCue(cues, 2, { text: 'x' }).map((c) => c.text)).toEqual(['a', 'x', 'x']);
  });

  test('a patch that changes the id leaves the list no longer known as numbered', () => {
    const moved = patchCue(ten(), 2, { id: 7 });
    expect(moved.map((c) => c.id)).toEqual([1, 7, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(cueIndexOf(moved, 7)).toBe(1);
    expect(cueIndexOf(moved, 2)).toBe(-1);
  });

  test('a list made by patchCue does not keep the list it was made from alive', async () => {
    // Typing makes one list per key: were each to hold the one before, none would ever be freed.
    setFlagsFromString('--expose-gc');
    const gc = runInNewContext('gc') as () => void;
    let base: Cue[] | null = ten();
    const made = new WeakRef(base);
    const edited = patchCue(base, 3, { text: 'x' });
    base = null;
    // A weak reference holds its target until the current job ends.
    await new Promise((resolve) => setTimeout(resolve, 0));
    gc();
    expect(made.deref()).toBeUndefined();
    expect(edited[2].text).toBe('x');
  });
});

describe('changedRange', () => {
  const cues = ten();
  test.each([
    ['the same list', cues, [0, 0]],
    ['an equal copy', [...cues], [0, 0]],
    ['one cue', replaced(cues, { 4: { text: 'x' } }), [4, 5]],
    ['two cues', replaced(cues, { 2: { text: 'x' }, 6: { end_ms: 1 } }), [2, 7]],
    ['an equal cue that is another object', replaced(cues, { 9: {} }), [9, 10]],
    ['a shorter list', cues.slice(1), null],
  ])('%s', (_, next, range) => expect(changedRange(cues, next)).toEqual(range));

  test('an edit made by patchCue, its undo, and lists it was not made from', () => {
    const edited = patchCue(cues, 6, { text: 'x' });
    expect(changedRange(cues, edited)).toEqual([5, 6]);
    expect(changedRange(edited, cues)).toEqual([5, 6]);
    const other = replaced(cues, { 0: { text: 'y' } });
    expect(changedRange(other, edited)).toEqual([0, 6]);
    expect(changedRange(patchCue(edited, 2, { text: 'z' }), cues)).toEqual([1, 6]);
  });
});

// Edits as the page makes them, each applied to the list before it: typing, a move in time,
// several cues at once, and going back to an earlier list (undo).
const edits: [string, (cues: Cue[], history: Cue[][]) => Cue[]][] = [
  ['typing', (c) => patchCue(c, 5, { text: `${c[4].text}a` })],
  ['a move that leaves the window', (c) => patchCue(c, 3, { start_ms: 20_000, end_ms: 21_000 })],
  ['a move into the window', (c) => patchCue(c, 9, { start_ms: 2500, end_ms: 2600 })],
  ['the last end moved earlier', (c) => patchCue(c, 10, { end_ms: 9100 })],
  ['the last end moved later', (c) => patchCue(c, 1, { end_ms: 30_000 })],
  ['several cues at once', (c) => replaced(c, { 0: { text: 'a\nb' }, 7: { start_ms: 2000 } })],
  ['a new line in one cue', (c) => patchCue(c, 8, { text: 'one\ntwo\nthree' })],
  ['undo to the first list', (_, h) => h[0]],
  ['undo one step', (_, h) => h[h.length - 2]],
  ['a list of another length', (c) => c.slice(0, 8)],
];

// Runs every prefix of the edits and checks that the value carried from list to list equals the
// value computed afresh for each list.
function followsEdits<T>(derive: (cues: readonly Cue[], prev?: Derived<T>) => T) {
  for (let n = 1; n <= edits.length; n++) {
    const history = [ten()];
    let prev: Derived<T> = { list: history[0], value: derive(history[0]) };
    for (const [, edit] of edits.slice(0, n)) {
      const next = edit(history[history.length - 1], history);
      history.push(next);
      const carried = derive(next, prev);
      expect(carried).toEqual(derive(next));
      prev = { list: next, value: carried };
    }
  }
}

const window2to5 = (c: Cue) => c.start_ms < 5000 && c.end_ms > 2000;

describe('values carried from one list to the next', () => {
  test('kept positions', () => followsEdits((cues, prev?: Derived<readonly number[]>) => keptPositions(cues, window2to5, prev)));
  test('the last end', () => followsEdits(lastEndMs));
  test('row offsets', () => followsEdits((cues, prev?: Derived<Float64Array>) => rowOffsets(cues, (c) => 20 * c.text.split('\n').length, prev)));

  test('the earlier answer itself comes back while nothing it holds changed', () => {
    const cues = ten();
    const typed = patchCue(cues, 4, { text: 'changed' });
    const kept = keptPositions(cues, window2to5);
    expect(keptPositions(typed, window2to5, { list: cues, value: kept })).toBe(kept);
    const offsets = rowOffsets(cues, () => 20);
    expect(rowOffsets(typed, () => 20, { list: cues, value: offsets })).toBe(offsets);
  });

  test('a changed row is told the height its place had, and only it is asked', () => {
    const cues = ten();
    const offsets = rowOffsets(cues, () => 20);
    const asked: (number | undefined)[] = [];
    const typed = rowOffsets(
      patchCue(cues, 4, { text: 'changed' }),
      (_, before) => {
        asked.push(before);
        return before ?? 99;
      },
      { list: cues, value: offsets },
    );
    expect(asked).toEqual([20]);
    expect(typed).toBe(offsets);
  });

  test('an empty list has no last end and zero height', () => {
    expect(lastEndMs([])).toBe(-Infinity);
    expect([...rowOffsets([], () => 20)]).toEqual([0]);
  });
});
