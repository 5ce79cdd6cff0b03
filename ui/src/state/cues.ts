// The cue editing operations as pure functions: each takes a cue list and answers a new one (or
// the very same list when it has nothing to do), never changing a list or a cue in place, so any
// list may be kept as a history entry. Times are whole milliseconds; text positions count UTF-16
// code units, the unit of a text field's caret.
import type { Cue } from '../api';
import type { CuePatch, ReplaceScope } from './context';
import { cueIndexOf, isNumbered, noteNumbered, notePatched, noteSameIds } from './cueIndex';

// The cue list's named edits, each a pure operation of this file: the document offers each as an
// action of the same name, taking the operation's arguments after the list, and records it as one
// step of the history.
export const CUE_EDITS = {
  addCue: insertCueAt,
  deleteCue: deleteCueById,
  splitCue: splitCueAt,
  mergeNext: mergeWithNext,
  shiftAll: shiftCues,
};

type ArgsAfterList<F> = F extends (cues: readonly Cue[], ...args: infer A) => Cue[] ? A : never;
export type CueEditActions = { [K in keyof typeof CUE_EDITS]: (...args: ArgsAfterList<(typeof CUE_EDITS)[K]>) => void };

// Whole milliseconds, halves upwards.
const wholeMs = (ms: number) => Math.floor(ms + 0.5);

// Each cue gets its 1-based position as its id; cues already numbered right are reused.
export function renumberCues(cues: readonly Cue[]): Cue[] {
  const next = cues.map((c, i) => (c.id === i + 1 ? c : { ...c, id: i + 1 }));
  noteNumbered(next);
  return next;
}

// An empty two-second cue at `ms`, placed after the cues that start at or before it.
export function insertCueAt(cues: readonly Cue[], ms: number): Cue[] {
  const t = Math.max(0, wholeMs(ms));
  const next: Cue = { id: 0, start_ms: t, end_ms: t + 2000, text: '', translation: null, speaker: null };
  // Array.prototype.sort is stable: equal starts keep their order.
  return renumberCues([...cues, next].sort((a, b) => a.start_ms - b.start_ms));
}

// The two halves of a text split at the caret (when strictly inside the text) or else at the
// share `ratio` of its length; each half trimmed of white space at both ends.
export function splitText(text: string, ratio: number, caret?: number | null): [string, string] {
  const at =
    caret !== undefined && caret !== null && caret > 0 && caret < text.length ? caret : wholeMs(text.length * ratio);
  return [text.slice(0, at).trim(), text.slice(at).trim()];
}

// Splits the cue `id` at `ms` into two; each half must be longer than 100 ms.
export function splitCueAt(cues: readonly Cue[], id: number, ms: number, caret?: number | null): Cue[] {
  const pos = cueIndexOf(cues, id);
  if (pos < 0) return cues as Cue[];
  const cue = cues[pos];
  const t = wholeMs(ms);
  if (t <= cue.start_ms + 100 || t >= cue.end_ms - 100) return cues as Cue[];
  const ratio = (t - cue.start_ms) / (cue.end_ms - cue.start_ms);
  const [text1, text2] = splitText(cue.text, ratio, caret);
  const [tr1, tr2] = cue.translation ? splitText(cue.translation, ratio) : ['', ''];
  const first: Cue = { ...cue, end_ms: t, text: text1, translation: tr1 === '' ? null : tr1 };
  const second: Cue = { ...cue, start_ms: t, text: text2, translation: tr2 === '' ? null : tr2 };
  return renumberCues([...cues.slice(0, pos), first, second, ...cues.slice(pos + 1)]);
}

// The non-empty texts joined by a line feed, or null when both are empty.
function joinTexts(a: string | null, b: string | null): string | null {
  const parts = [a, b].filter((t): t is string => t !== null && t !== '');
  return parts.length === 0 ? null : parts.join('\n');
}

// Merges the cue `id` with the one after it into one cue that keeps the first cue's start.
export function mergeWithNext(cues: readonly Cue[], id: number): Cue[] {
  const pos = cueIndexOf(cues, id);
  if (pos < 0 || pos === cues.length - 1) return cues as Cue[];
  const [a, b] = [cues[pos], cues[pos + 1]];
  const merged: Cue = {
    ...a,
    end_ms: Math.max(a.end_ms, b.end_ms),
    text: joinTexts(a.text, b.text) ?? '',
    translation: joinTexts(a.translation, b.translation),
  };
  return renumberCues([...cues.slice(0, pos), merged, ...cues.slice(pos + 2)]);
}

// Characters that carry a meaning in a regular expression (under the u flag nothing else may be
// escaped).
const SYNTAX = /[.*+?^${}()|[\]\\/]/g;

// Replaces every literal occurrence of `find` (letter case folded unless `caseSensitive`) in the
// fields the scope names; answers the new list and the number of replacements.
export function replaceInCues(
  cues: readonly Cue[],
  find: string,
  replacement: string,
  scope: ReplaceScope,
  caseSensitive: boolean,
): [Cue[], number] {
  if (find === '') return [cues as Cue[], 0];
  const pattern = new RegExp(find.replace(SYNTAX, '\\$&'), caseSensitive ? 'gu' : 'giu');
  let count = 0;
  const replace = (text: string) =>
    text.replace(pattern, () => {
      count += 1;
      return replacement;
    });
  const next = cues.map((c) => ({
    ...c,
    text: scope === 'translation' ? c.text : replace(c.text),
    translation: scope === 'source' || !c.translation ? c.translation : replace(c.translation),
  }));
  if (count === 0) return [cues as Cue[], 0];
  noteSameIds(next, cues);
  return [next, count];
}

// Moves every cue by `ms`; each time is clamped at 0 on its own.
export function shiftCues(cues: readonly Cue[], ms: number): Cue[] {
  const next = cues.map((c) => ({ ...c, start_ms: Math.max(0, c.start_ms + ms), end_ms: Math.max(0, c.end_ms + ms) }));
  noteSameIds(next, cues);
  return next;
}

// Lays the patch over every cue whose id is `id`; always a new list, even when no cue has it. In a
// list numbered by position the cue is found without a search.
export function patchCue(cues: readonly Cue[], id: number, patch: CuePatch): Cue[] {
  if ('id' in patch || !isNumbered(cues)) return cues.map((c) => (c.id === id ? { ...c, ...patch } : c));
  const next = cues.slice();
  const at = cueIndexOf(cues, id);
  if (at < 0) noteSameIds(next, cues);
  else {
    next[at] = { ...cues[at], ...patch };
    notePatched(next, cues, at);
  }
  return next;
}

// Lays each patch over the cues whose id it names; ids no cue has are ignored.
export function patchCueList(cues: readonly Cue[], patches: ReadonlyMap<number, CuePatch>): Cue[] {
  return cues.map((c) => {
    const patch = patches.get(c.id);
    return patch ? { ...c, ...patch } : c;
  });
}

export function deleteCueById(cues: readonly Cue[], id: number): Cue[] {
  return renumberCues(cues.filter((c) => c.id !== id));
}
