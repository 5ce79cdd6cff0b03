// What is known about cue lists without reading them through, so that one edit of a long list
// costs the same as one edit of a short one: which lists are numbered by position (a cue is then
// found by its id at once), which list was made from which by patching one cue, and, from that,
// values derived from a list brought up to date from those of an earlier list. Lists are never
// changed in place.
import type { Cue } from '../api';

type CueList = readonly Cue[];
type List = readonly unknown[];

// A patched list names its base by a serial number, not by reference, so that it does not keep
// the base alive (and that one its own base, back through every keystroke).
const numbered = new WeakMap<CueList, boolean>();
const serials = new WeakMap<List, number>();
let lastSerial = 0;
const patched = new WeakMap<List, { base: number; at: number }>();

function serialOf(list: List): number {
  let serial = serials.get(list);
  if (serial === undefined) {
    serial = ++lastSerial;
    serials.set(list, serial);
  }
  return serial;
}

// Whether every cue's id is its 1-based position.
export function isNumbered(cues: CueList): boolean {
  let known = numbered.get(cues);
  if (known === undefined) {
    known = cues.every((c, i) => c.id === i + 1);
    numbered.set(cues, known);
  }
  return known;
}

// For a list just numbered by position.
export function noteNumbered(cues: CueList): void {
  numbered.set(cues, true);
}

// `next` holds the same ids at the same positions as `base`.
export function noteSameIds(next: CueList, base: CueList): void {
  const known = numbered.get(base);
  if (known !== undefined) numbered.set(next, known);
}

// `next` is `base` with the cue at position `at` replaced by one with the same id.
export function notePatched(next: CueList, base: CueList, at: number): void {
  patched.set(next, { base: serialOf(base), at });
  noteSameIds(next, base);
}

// Position of the first cue with this id, or -1.
export function cueIndexOf(cues: CueList, id: number | null): number {
  if (id === null) return -1;
  if (isNumbered(cues)) return Number.isInteger(id) && id >= 1 && id <= cues.length ? id - 1 : -1;
  return cues.findIndex((c) => c.id === id);
}

// The positions [from, to) outside which two lists of one length hold the very same entries, or
// null for lists of different lengths. An edit of one cue and its undo are known without a look.
export function changedRange(prev: List, next: List): [number, number] | null {
  if (prev === next) return [0, 0];
  if (prev.length !== next.length) return null;
  const forward = patched.get(next);
  if (forward && forward.base === serials.get(prev)) return [forward.at, forward.at + 1];
  const back = patched.get(prev);
  if (back && back.base === serials.get(next)) return [back.at, back.at + 1];
  let from = 0;
  while (from < next.length && prev[from] === next[from]) from++;
  let to = next.length;
  while (to > from && prev[to - 1] === next[to - 1]) to--;
  return from === to ? [0, 0] : [from, to];
}

// A value derived from a list, kept to bring the value of a later list up to date.
export interface Derived<V, I = Cue> {
  list: readonly I[];
  value: V;
}

// Ascending positions of the cues that `keep` accepts. Given the answer for an earlier list under
// the same test, only the cues that differ are tested again, and the earlier answer itself comes
// back when no position joined or left.
export function keptPositions(cues: CueList, keep: (c: Cue) => boolean, prev?: Derived<readonly number[]>): readonly number[] {
  const range = prev ? changedRange(prev.list, cues) : null;
  if (!prev || !range) {
    const out: number[] = [];
    for (let i = 0; i < cues.length; i++) if (keep(cues[i])) out.push(i);
    return out;
  }
  const [from, to] = range;
  const kept = prev.value;
  const lo = lowerBound(kept, from);
  const hi = lowerBound(kept, to);
  const mid: number[] = [];
  for (let i = from; i < to; i++) if (keep(cues[i])) mid.push(i);
  if (mid.length === hi - lo && mid.every((p, k) => p === kept[lo + k])) return kept;
  return [...kept.slice(0, lo), ...mid, ...kept.slice(hi)];
}

// The first index of a sorted list whose entry is at least `x`.
function lowerBound(sorted: readonly number[], x: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The latest end of all cues (-Infinity for none), from the earlier list's where only some cues
// differ; looked up afresh only when a cue that held the latest end ends sooner.
export function lastEndMs(cues: CueList, prev?: Derived<number>): number {
  const range = prev ? changedRange(prev.list, cues) : null;
  if (prev && range) {
    const [from, to] = range;
    let last = prev.value;
    let lost = false;
    for (let i = from; i < to; i++) {
      if (prev.list[i].end_ms === prev.value && cues[i].end_ms < prev.value) lost = true;
      if (cues[i].end_ms > last) last = cues[i].end_ms;
    }
    if (!lost) return last;
  }
  let last = -Infinity;
  for (const c of cues) if (c.end_ms > last) last = c.end_ms;
  return last;
}

// Top edge of each row when row i is heightOf(items[i]) high: out[i] is where row i starts and
// out[items.length] the height of all. From the earlier list's offsets only the rows that differ
// are measured again, each told the height its place had (`before`), and the earlier offsets
// themselves come back when no height changed.
export function rowOffsets<I>(
  items: readonly I[],
  heightOf: (item: I, before?: number) => number,
  prev?: Derived<Float64Array, I>,
): Float64Array {
  const range = prev ? changedRange(prev.list, items) : null;
  if (!prev || !range) {
    const out = new Float64Array(items.length + 1);
    for (let i = 0; i < items.length; i++) out[i + 1] = out[i] + heightOf(items[i]);
    return out;
  }
  const [from, to] = range;
  const before = prev.value;
  const heights = new Float64Array(to - from);
  let first = -1;
  for (let i = from; i < to; i++) {
    const was = before[i + 1] - before[i];
    heights[i - from] = heightOf(items[i], was);
    if (first < 0 && heights[i - from] !== was) first = i;
  }
  if (first < 0) return before;
  const out = before.slice();
  for (let i = first; i < items.length; i++) out[i + 1] = out[i] + (i < to ? heights[i - from] : before[i + 1] - before[i]);
  return out;
}
