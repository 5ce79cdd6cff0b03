// The undo history of cue lists, as pure steps. Entries are whole cue lists that share their cue
// objects with the live list, so one entry costs one array of references.
import type { Cue, Project, VideoInfo } from '../api';
import { fileStem } from '../format';

export const HISTORY_LIMIT = 100;
// Edits with the same key closer together than this join one step (typing, dragging).
export const COALESCE_MS = 1000;

export interface History {
  undo: readonly Cue[][];
  redo: readonly Cue[][];
  coalesce: { key: string; at: number } | null;
}

export const EMPTY_HISTORY: History = { undo: [], redo: [], coalesce: null };

// The history after an edit that replaced the list `old`; `key` names edits that may coalesce.
export function recordStep(h: History, old: Cue[], key: string | null, now: number): History {
  if (key !== null && h.coalesce !== null && h.coalesce.key === key && now - h.coalesce.at < COALESCE_MS)
    return { undo: h.undo, redo: [], coalesce: { key, at: now } };
  const undo = h.undo.length >= HISTORY_LIMIT ? [...h.undo.slice(1), old] : [...h.undo, old];
  return { undo, redo: [], coalesce: key === null ? null : { key, at: now } };
}

// Steps back: the list to show and the history after it, or null when there is nothing to undo.
export function undoStep(h: History, current: Cue[]): [Cue[], History] | null {
  if (h.undo.length === 0) return null;
  const back = h.undo[h.undo.length - 1];
  return [back, { undo: h.undo.slice(0, -1), redo: [...h.redo, current], coalesce: null }];
}

// Undo mirrored; both stacks together never exceed the limit since entries only move across.
export function redoStep(h: History, current: Cue[]): [Cue[], History] | null {
  if (h.redo.length === 0) return null;
  const forward = h.redo[h.redo.length - 1];
  return [forward, { undo: [...h.undo, current], redo: h.redo.slice(0, -1), coalesce: null }];
}

// The coalescing key of a change to some fields of one cue, e.g. "u:3:text".
export function updateKey(id: number, patch: object): string {
  return `u:${id}:${Object.keys(patch).join(',')}`;
}

// A project the page creates itself, named after its video when it has one.
export function createProject(video: VideoInfo | null, now: number): Project {
  return {
    schema_version: 1,
    name: video ? fileStem(video.file_name) : '새 프로젝트',
    created_at_ms: now,
    updated_at_ms: now,
    video,
    source_language: null,
    target_language: null,
    cues: [],
  };
}
