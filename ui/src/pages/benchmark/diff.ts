// Character comparison of a recognised line with its reference, for reading only: the error rates
// of the result table come from the backend and ignore punctuation and white space, these do not.
// A character is one code point, so a character outside the BMP counts once.

export type SegmentKind = 'same' | 'del' | 'ins';

export interface Segment {
  t: SegmentKind;
  text: string;
}

const chars = (text: string) => Array.from(text);

// Longest common subsequence, walked back so that, read forwards, a differing stretch shows the
// reference's characters ("del") before the engine's ("ins").
export function charDiff(reference: string, hypothesis: string): Segment[] {
  const a = chars(reference);
  const b = chars(hypothesis);
  const m = a.length;
  const n = b.length;
  if (m === 0 || n === 0) {
    const out: Segment[] = [];
    if (m > 0) out.push({ t: 'del', text: reference });
    if (n > 0) out.push({ t: 'ins', text: hypothesis });
    return out;
  }
  const w = n + 1;
  const len = new Uint32Array((m + 1) * w);
  for (let i = 1; i <= m; i++) {
    for (let j = 1; j <= n; j++) {
      len[i * w + j] =
        a[i - 1] === b[j - 1] ? len[(i - 1) * w + j - 1] + 1 : Math.max(len[(i - 1) * w + j], len[i * w + j - 1]);
    }
  }
  const ops: { t: SegmentKind; c: string }[] = [];
  let i = m;
  let j = n;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && a[i - 1] === b[j - 1]) {
      ops.push({ t: 'same', c: a[i - 1] });
      i--;
      j--;
    } else if (j > 0 && (i === 0 || len[i * w + j - 1] >= len[(i - 1) * w + j])) {
      ops.push({ t: 'ins', c: b[j - 1] });
      j--;
    } else {
      ops.push({ t: 'del', c: a[i - 1] });
      i--;
    }
  }
  const out: Segment[] = [];
  for (let k = ops.length - 1; k >= 0; k--) {
    const last = out[out.length - 1];
    if (last && last.t === ops[k].t) last.text += ops[k].c;
    else out.push({ t: ops[k].t, text: ops[k].c });
  }
  return out;
}

// Differing characters per reference character; a substitution counts twice, so it can exceed 1.
export function diffErrorRate(segments: Segment[], reference: string): number {
  const r = chars(reference).length;
  if (r === 0) return segments.some((s) => s.t === 'ins') ? 1 : 0;
  let differing = 0;
  for (const s of segments) if (s.t !== 'same') differing += chars(s.text).length;
  return differing / r;
}

// Removes bracketed annotations (speaker names, sounds), ASCII or full-width, nested or not; the
// two forms close each other. An unclosed bracket removes the rest, a stray closing one is dropped.
export function stripAnnotations(text: string): string {
  let depth = 0;
  let out = '';
  for (const c of text) {
    if (c === '(' || c === '（') depth++;
    else if (c === ')' || c === '）') depth = Math.max(0, depth - 1);
    else if (depth === 0) out += c;
  }
  return out;
}

interface Timed {
  start_ms: number;
  end_ms: number;
  text: string;
}

// One reference line against one engine: the prepared reference text, and the segments and rate
// of the engine cues that overlap it by more than 0 ms (null when there is no such text).
export function diffLine(
  ref: Timed,
  engineCues: Timed[],
  strip: boolean,
): { ref: string; segments: Segment[] | null; rate: number } {
  const prepared = strip ? stripAnnotations(ref.text) : ref.text;
  const overlapping = engineCues
    .filter((c) => Math.min(c.end_ms, ref.end_ms) - Math.max(c.start_ms, ref.start_ms) > 0)
    .map((c) => c.text)
    .join(' ')
    .trim();
  if (overlapping === '') return { ref: prepared, segments: null, rate: 0 };
  const r = prepared.trim();
  const segments = charDiff(r, overlapping);
  return { ref: prepared, segments, rate: diffErrorRate(segments, r) };
}
