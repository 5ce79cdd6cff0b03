// Pure parts of the workshop page: what the page derives from the cues, the search, the time
// shift field, the overlay, the key press against the editing actions and the default output paths.
import { folderPrefix, type ContentMode, type Cue } from '../../api';
import { EDIT_ACTIONS, type EditActionName } from './editActions';
import type { WrittenFormat } from '../../subtitleFormats';

export type Scope = 'both' | 'source' | 'translation';
export type DisplayMode = 'bilingual' | 'source' | 'translation';
export type ExportFormat = WrittenFormat;

// Where the player is sent for a playhead at `ms`: within the video the same place; at or past its
// end a little before the end, where it shows the last frame. A web view's player sent to its very
// end shows no frame of that seek, nor of later ones until it plays again.
export const PLAYER_END_MARGIN_S = 0.1;
export function playerSeconds(ms: number, durationSec: number): number {
  const s = ms / 1000;
  if (!Number.isFinite(durationSec) || s <= durationSec - PLAYER_END_MARGIN_S) return s;
  return Math.max(0, durationSec - PLAYER_END_MARGIN_S);
}

// Axis length: the video's duration, the last cue end (lastEndMs) and one second, whichever is
// largest.
export function durationOf(videoDurationSec: number | null | undefined, lastEndMs: number): number {
  return Math.max(1000, (videoDurationSec ?? 0) * 1000, lastEndMs);
}

export const isActiveAt = (curMs: number) => (c: Cue) => c.start_ms <= curMs && curMs < c.end_ms;

export function activeCues(cues: readonly Cue[], curMs: number): Cue[] {
  return cues.filter(isActiveAt(curMs));
}

const present = (s: string | null | undefined): s is string => typeof s === 'string' && s !== '';

// What the overlay draws for one cue: a large line and, in bilingual mode with a translation,
// the source under it.
export function overlayLines(cue: Cue, mode: DisplayMode): { large: string; small: string | null } {
  const tr = present(cue.translation) ? cue.translation : null;
  if (mode === 'source' || tr === null) return { large: cue.text, small: null };
  if (mode === 'bilingual') return { large: tr, small: cue.text };
  return { large: tr, small: null };
}

// Whether the chosen fields of a cue contain the find text as typed (or ignoring case); an empty
// find text matches nothing.
export function matcher(find: string, scope: Scope, caseSensitive: boolean): (c: Cue) => boolean {
  if (find === '') return () => false;
  const needle = caseSensitive ? find : find.toLowerCase();
  const hit = (field: string | null) =>
    present(field) && (caseSensitive ? field : field.toLowerCase()).includes(needle);
  return (c) => (scope !== 'translation' && hit(c.text)) || (scope !== 'source' && hit(c.translation));
}

// The matching cues in list order.
export function findMatches(cues: readonly Cue[], find: string, scope: Scope, caseSensitive: boolean): Cue[] {
  return find === '' ? [] : cues.filter(matcher(find, scope, caseSensitive));
}

// The match "다음 찾기" goes to: the first one starting after the playhead, else the first.
export function nextMatch(matches: readonly Cue[], curMs: number): Cue | null {
  return matches.find((c) => c.start_ms > curMs) ?? matches[0] ?? null;
}

// A decimal integer read leniently: leading white space, an optional sign, the digits that
// follow; the rest is ignored. No leading digits, or a value too large to be an exact number
// of milliseconds, gives null.
export function lenientInt(text: string): number | null {
  const m = /^\s*([+-]?\d+)/.exec(text);
  if (!m) return null;
  const n = Number(m[1]);
  return Number.isSafeInteger(n) ? n : null;
}

export function exportDefaultPath(videoPath: string | null | undefined, name: string, format: ExportFormat): string {
  return `${folderPrefix(videoPath)}${name}.${format}`;
}

export function burnDefaultPath(videoPath: string | null | undefined, name: string): string {
  return `${folderPrefix(videoPath)}${name}.subbed.mp4`;
}

// The note under the burn-in button, saying what the chosen content does with cues that have
// no translation (the subtitle writer leaves them out in translation mode).
export function burnNote(mode: ContentMode): string {
  const head = '자막 합성은 ffmpeg(libx264)로 재인코딩하며 ';
  switch (mode) {
    case 'translation':
      return `${head}번역이 없는 항목은 표시되지 않습니다.`;
    case 'bilingual':
      return `${head}번역이 없는 항목은 원문이 표시됩니다.`;
    case 'source':
      return `${head}원문만 표시됩니다.`;
  }
}

export interface KeyInfo {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  targetTag: string | null;
}

// The editing action a key press runs, if any.
export function shortcutFor(k: KeyInfo, hasVideo: boolean): EditActionName | null {
  return EDIT_ACTIONS.find((a) => 'keys' in a && a.keys.test(k, hasVideo))?.name ?? null;
}

// Line count of a cue's source text, which sets the height of both of its text fields.
export function lineCount(text: string): number {
  let n = 1;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) n++;
  return n;
}
