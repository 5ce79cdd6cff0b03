import { describe, expect, it } from 'vitest';
import {
  blockLeft,
  blockWidth,
  dragModeAt,
  dragPatch,
  followScroll,
  innerWidth,
  seekMsAt,
  tickLabel,
  tickSeconds,
  tickStepSec,
  type DragRecord,
} from './timelineMath';

describe('tick step at the zoom boundaries', () => {
  it.each([
    [200, 1],
    [80, 1],
    [79, 5],
    [30, 5],
    [29, 10],
    [15, 10],
    [14, 30],
    [10, 30],
  ])('zoom %i → every %i s', (zoom, step) => expect(tickStepSec(zoom)).toBe(step));
});

describe('strip and ticks', () => {
  it('a one-second axis at zoom 40 is 600 px wide with a single tick', () => {
    expect(innerWidth(1000, 40)).toBe(600);
    expect(tickSeconds(1000, 40).map(tickLabel)).toEqual(['0:00']);
    expect(tickSeconds(1000, 80).map(tickLabel)).toEqual(['0:00', '0:01']);
  });

  it('a two-hour video at zoom 10 is 72,040 px wide, ticked every 30 s up to 120:00', () => {
    const ticks = tickSeconds(7_200_000, 10);
    expect(innerWidth(7_200_000, 10)).toBe(72_040);
    expect(ticks).toHaveLength(241);
    expect(tickLabel(ticks[ticks.length - 1])).toBe('120:00');
  });

  it.each([
    [0, '0:00'],
    [5, '0:05'],
    [65, '1:05'],
    [4500, '75:00'],
  ])('label of %i s is %s', (sec, label) => expect(tickLabel(sec)).toBe(label));
});

describe('blocks', () => {
  it('a 100 ms cue at zoom 40 is drawn 6 px wide; longer cues by their length', () => {
    expect(blockWidth(1000, 1100, 40)).toBe(6);
    expect(blockWidth(1000, 3000, 40)).toBe(80);
    expect(blockLeft(2500, 40)).toBe(100);
  });

  it.each([
    [0, 80, 'start'],
    [5.9, 80, 'start'],
    [6, 80, 'move'],
    [74, 80, 'move'],
    [74.1, 80, 'end'],
    [5, 10, 'start'],
    [6, 10, 'end'],
  ] as const)('a press %f px into a %i px block grabs %s', (offset, width, mode) =>
    expect(dragModeAt(offset, width)).toBe(mode),
  );
});

describe('drags', () => {
  const rec = (mode: DragRecord['mode'], start0: number, end0: number): DragRecord => ({ id: 1, mode, x0: 500, start0, end0 });

  it.each([
    // mode, start, end, pointer x at zoom 40 (25 ms per px), expected patch
    ['move', 1000, 3000, 520, { start_ms: 1500, end_ms: 3500 }],
    ['move', 1000, 3000, 400, { start_ms: 0, end_ms: 2000 }],
    ['start', 1000, 3000, 600, { start_ms: 2900 }],
    ['start', 1000, 3000, 400, { start_ms: 0 }],
    ['start', 1000, 3000, 490, { start_ms: 750 }],
    ['end', 1000, 3000, 300, { end_ms: 1100 }],
    ['end', 1000, 3000, 1000, { end_ms: 15500 }],
    ['start', 1000, 1050, 500.04, { start_ms: 950 }],
    ['start', 20, 50, 500.04, { start_ms: 0 }],
  ] as const)('%s of %i–%i to x=%f', (mode, s, e, x, patch) => expect(dragPatch(rec(mode, s, e), x, 40)).toEqual(patch));

  it('moving back to the press position restores the recorded times', () => {
    const r = rec('move', 1000, 3000);
    dragPatch(r, 800, 40);
    expect(dragPatch(r, 500, 40)).toEqual({ start_ms: 1000, end_ms: 3000 });
  });

  it('rounds halves upwards', () => {
    // at zoom 125 a pixel is exactly 8 ms, so 1/16 px is half a millisecond
    expect(dragPatch(rec('end', 1000, 3000), 500.0625, 125)).toEqual({ end_ms: 3001 });
    expect(dragPatch(rec('end', 1000, 3000), 499.9375, 125)).toEqual({ end_ms: 3000 });
    expect(dragPatch(rec('move', 1000, 3000), 500.0625, 125)).toEqual({ start_ms: 1001, end_ms: 3001 });
  });
});

describe('seek and playhead following', () => {
  it('a press on the strip gives the unrounded time under the pointer, never below 0', () => {
    expect(seekMsAt(150.5, 100, 40)).toBeCloseTo(1262.5);
    expect(seekMsAt(90, 100, 40)).toBe(0);
  });

  it.each([
    // curMs, zoom, scrollLeft, width, expected scroll
    [60_000, 40, 0, 900, 2100],
    [1_000, 40, 0, 900, null],
    [21_500, 40, 0, 900, null],
    [21_600, 40, 0, 900, 564],
    [1_000, 40, 500, 900, 0],
  ])('playhead at %i ms, zoom %i, scrolled %i in %i px → %s', (cur, zoom, left, width, want) =>
    expect(followScroll(cur, zoom, left, width)).toBe(want),
  );
});
