// The workshop's editing actions, one record each: its name, what it does, the keys that run it and
// the label of its button. The keyboard (shortcutFor) and the buttons (ActionButton) read these
// records only, so a key, a button's title and what both do cannot drift apart.
import type { Cue } from '../../api';
import type { DocumentContextValue } from '../../state';
import type { KeyInfo } from './workshopLogic';

// What an action acts on: the document and the page's view of it when the action runs.
export interface EditTarget {
  doc: Pick<
    DocumentContextValue,
    'canUndo' | 'canRedo' | 'undo' | 'redo' | 'saveProject' | 'addCue' | 'splitCue' | 'mergeNext' | 'deleteCue'
  >;
  curMs: number;
  selected: Cue | undefined;
  // The caret's position in the cue's text field, when that field had it last.
  caretIn: (id: number) => number | undefined;
  video: () => HTMLVideoElement | null;
  deselect: () => void;
}

export interface EditAction {
  name: string;
  // The button's text and the bar it stands in (the project's row above the page, or the row under
  // the player); an action without them has no button. A plain button stands out among the others.
  label?: string;
  bar?: 'project' | 'player';
  plain?: true;
  // The keys as the button's title shows them, and the test of a key press against them.
  keys?: { text: string; test: (k: KeyInfo, hasVideo: boolean) => boolean };
  // The button's title for an action without keys.
  hint?: string;
  enabled: (t: EditTarget) => boolean;
  effect: (t: EditTarget) => void;
}

const TEXT_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);
const always = () => true;
const withSelection = (t: EditTarget) => t.selected !== undefined;
const ignore = () => {};
const ctrlKey = (k: KeyInfo, letter: string) => k.ctrlKey && k.key.toLowerCase() === letter;

const defineActions = <const T extends readonly EditAction[]>(list: T) => list;

// In the order of their buttons; no key press matches two of them.
export const EDIT_ACTIONS = defineActions([
  {
    name: 'undo',
    label: '되돌리기',
    bar: 'project',
    keys: { text: 'Ctrl+Z', test: (k) => ctrlKey(k, 'z') && !k.shiftKey },
    enabled: (t) => t.doc.canUndo,
    effect: (t) => t.doc.undo(),
  },
  {
    name: 'redo',
    label: '다시 실행',
    bar: 'project',
    keys: { text: 'Ctrl+Y', test: (k) => ctrlKey(k, 'y') || (ctrlKey(k, 'z') && k.shiftKey) },
    enabled: (t) => t.doc.canRedo,
    effect: (t) => t.doc.redo(),
  },
  {
    name: 'save',
    label: '저장',
    bar: 'project',
    plain: true,
    keys: { text: 'Ctrl+S', test: (k) => ctrlKey(k, 's') },
    enabled: always,
    effect: (t) => void t.doc.saveProject(),
  },
  {
    name: 'saveAs',
    label: '다른 이름으로',
    bar: 'project',
    enabled: always,
    effect: (t) => void t.doc.saveProject(true),
  },
  {
    // Outside text fields only, where Space types, and only with a player to start.
    name: 'togglePlay',
    keys: {
      text: 'Space',
      test: (k, hasVideo) => k.code === 'Space' && hasVideo && !TEXT_TAGS.has((k.targetTag ?? '').toUpperCase()),
    },
    enabled: (t) => t.video() !== null,
    effect: (t) => {
      const v = t.video();
      if (!v) return;
      if (v.paused) v.play().catch(ignore);
      else v.pause();
    },
  },
  {
    name: 'addCue',
    label: '＋ 현재 위치에 추가',
    bar: 'player',
    enabled: always,
    effect: (t) => t.doc.addCue(t.curMs),
  },
  {
    // At the caret when the selected cue's text field had it last.
    name: 'splitCue',
    label: '분할',
    bar: 'player',
    hint: '선택한 자막을 재생 위치에서 분할',
    enabled: withSelection,
    effect: (t) => t.selected && t.doc.splitCue(t.selected.id, t.curMs, t.caretIn(t.selected.id)),
  },
  {
    name: 'mergeNext',
    label: '다음과 병합',
    bar: 'player',
    enabled: withSelection,
    effect: (t) => t.selected && t.doc.mergeNext(t.selected.id),
  },
  {
    name: 'deleteCue',
    label: '삭제',
    bar: 'player',
    enabled: withSelection,
    effect: (t) => {
      if (!t.selected) return;
      t.doc.deleteCue(t.selected.id);
      t.deselect();
    },
  },
]);

export type EditActionName = (typeof EDIT_ACTIONS)[number]['name'];

export function actionNamed(name: EditActionName): EditAction {
  return EDIT_ACTIONS.find((a) => a.name === name)!;
}

// What a button of the action shows when hovered: its keys, else its hint.
export const titleOf = (action: EditAction) => action.keys?.text ?? action.hint;
