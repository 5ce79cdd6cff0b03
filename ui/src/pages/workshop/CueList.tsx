// The editable list of cues in the workshop's right column: one row per cue with its number,
// its two times, its speaker and its two texts.
import { forwardRef, memo, useCallback, useLayoutEffect, useReducer, useRef, useState } from 'react';
import type { Cue } from '../../api';
import { formatTime, parseTime } from '../../format';
import type { CuePatch } from '../../state';
import { cueContent, cueKind, idDigits, VirtualRows, type VirtualRowsHandle } from '../virtualRows';
import { lineCount } from './workshopLogic';

interface TimeInputProps {
  ms: number;
  onChange: (ms: number) => void;
}

// A time field that commits when it loses focus (Enter blurs it); an entry that does not parse
// is dropped and the stored time shows again.
export function TimeInput({ ms, onChange }: TimeInputProps) {
  const [pending, setPending] = useState<string | null>(null);
  return (
    <input
      className="time"
      value={pending ?? formatTime(ms)}
      onChange={(e) => setPending(e.target.value)}
      onBlur={() => {
        if (pending !== null) {
          const parsed = parseTime(pending);
          if (parsed !== undefined) onChange(parsed);
        }
        setPending(null);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.currentTarget.blur();
      }}
    />
  );
}

export interface CueRowProps {
  cue: Cue;
  active: boolean;
  selected: boolean;
  onSelect: (id: number) => void;
  // A change of the cue. A keystroke in one of its texts comes with `taken`, which the document
  // calls once it holds the keystroke (the fields show what they hold until then).
  onUpdate: (id: number, patch: CuePatch, taken?: () => void) => void;
  onCaret: (id: number, pos: number) => void;
}

const PLACEHOLDER = '(번역 없음)';
// A key's events in a cue's text field besides its input.
const FIELD_KEY_EVENTS = ['keydown', 'keypress', 'keyup', 'textInput', 'beforeinput'];

// The row's two texts in fields that hold what is typed into them, so that a keystroke costs no
// render: the document may take it after the frame that shows it. The fields' hidden copies (which
// size them) follow then too, since setting one lays the whole row out again; a keystroke that
// needs more room than its field has (a wrapped or a new line) or fewer lines sets them at once. A
// text the document holds is put into its field when it differs from what the field shows (the
// keystrokes taken, an undo, a replacement).
export const CueRow = memo(function CueRow({ cue, active, selected, onSelect, onUpdate, onCaret }: CueRowProps) {
  const id = cue.id;
  const src = useRef<HTMLTextAreaElement>(null);
  const trn = useRef<HTMLTextAreaElement>(null);
  // Whether the fields hold keystrokes the document has not taken yet, and how many times it took
  // them: after each, the fields are set from the document, unless newer keystrokes came since.
  const typing = useRef(false);
  const [taken, countTaken] = useReducer((n: number) => n + 1, 0);
  const take = useCallback(() => {
    typing.current = false;
    countTaken();
  }, []);
  // The hidden copies and the line count follow what the fields show (only what changed is set: a
  // keystroke lays out its own field alone).
  const fitFields = () => {
    const [s, t] = [src.current!, trn.current!];
    const rows = lineCount(s.value);
    for (const [field, copy] of [[s, s.value], [t, t.value || PLACEHOLDER]] as const) {
      if (field.parentElement!.dataset.value !== copy) field.parentElement!.dataset.value = copy;
      if (field.rows !== rows) field.rows = rows;
    }
  };
  useLayoutEffect(() => {
    if (!typing.current) {
      const [s, t] = [src.current!, trn.current!];
      if (s.value !== cue.text) s.value = cue.text;
      if (t.value !== (cue.translation ?? '')) t.value = cue.translation ?? '';
    }
    // A render sets the copies from the document's texts; fields with keystrokes the document has
    // not taken yet show something else.
    fitFields();
  }, [cue.text, cue.translation, taken]);
  const type = (field: HTMLTextAreaElement, patch: CuePatch) => {
    typing.current = true;
    if (field.scrollHeight > field.clientHeight || lineCount(src.current!.value) !== field.rows) fitFields();
    onUpdate(id, patch, take);
  };
  // The fields take their keystrokes through listeners of their own, and a key's events end at its
  // field: the framework's handling of each of them at the page's root (five or six per key, nothing
  // there asks for them) would come before the frame that shows the character. The page's keyboard
  // shortcuts listen on the window before the field, so they still see these keys. The caret in the
  // cue's text is recorded here when a key has moved it or typed; a pointer's selection still comes
  // through the framework's select event.
  const caret = () => onCaret(id, src.current!.selectionStart);
  const latest = useRef({ type, caret });
  latest.current = { type, caret };
  useLayoutEffect(() => {
    const [s, t] = [src.current!, trn.current!];
    const keep = (e: Event) => {
      e.stopPropagation();
      if (e.type === 'keyup' && e.currentTarget === s) latest.current.caret();
    };
    const typed = (e: Event) => {
      e.stopPropagation();
      if (e.currentTarget === s) {
        latest.current.type(s, { text: s.value });
        latest.current.caret();
      } else latest.current.type(t, { translation: t.value === '' ? null : t.value });
    };
    for (const field of [s, t]) {
      for (const name of FIELD_KEY_EVENTS) field.addEventListener(name, keep);
      field.addEventListener('input', typed);
    }
    return () => {
      for (const field of [s, t]) {
        for (const name of FIELD_KEY_EVENTS) field.removeEventListener(name, keep);
        field.removeEventListener('input', typed);
      }
    };
  }, []);
  const rows = lineCount(cue.text);
  return (
    <div
      className={`cue${active ? ' active' : ''}${selected ? ' selected' : ''}`}
      data-id={id}
      onMouseDown={() => onSelect(id)}
    >
      <div className="num">{id}</div>
      <div className="times">
        <TimeInput ms={cue.start_ms} onChange={(v) => onUpdate(id, { start_ms: v })} />
        <TimeInput ms={cue.end_ms} onChange={(v) => onUpdate(id, { end_ms: v })} />
        {cue.speaker ? <span className="small muted">{cue.speaker}</span> : null}
      </div>
      <div className="fit-text" data-value={cue.text}>
        <textarea
          ref={src}
          className="src"
          rows={rows}
          defaultValue={cue.text}
          onSelect={(e) => onCaret(id, e.currentTarget.selectionStart)}
        />
      </div>
      <div className="fit-text" data-value={cue.translation || PLACEHOLDER}>
        <textarea
          ref={trn}
          className="trn"
          rows={rows}
          defaultValue={cue.translation ?? ''}
          placeholder={PLACEHOLDER}
        />
      </div>
    </div>
  );
});

export interface CueListProps {
  cues: Cue[];
  activeIds: ReadonlySet<number>;
  selectedId: number | null;
  sourceTitle: string;
  targetTitle: string;
  onSelect: (id: number) => void;
  onUpdate: (id: number, patch: CuePatch, taken?: () => void) => void;
  onCaret: (id: number, pos: number) => void;
}

export type CueListHandle = VirtualRowsHandle;

// Height of a row before one of its kind was measured: two stacked time fields.
const ESTIMATE_PX = 79;

const cueId = (c: Cue) => c.id;
const parentPane = (rows: HTMLElement) => rows.parentElement;

// Only the rows in and near the pane's view are drawn. Memoised as a whole so that a redraw of
// the page that changes nothing here (the playhead moving inside the same cue) skips the rows
// altogether.
export const CueList = memo(
  forwardRef<CueListHandle, CueListProps>(function CueList(p, ref) {
    const digits = idDigits(p.cues);
    const row = (c: Cue) => (
      <CueRow
        key={c.id}
        cue={c}
        active={p.activeIds.has(c.id)}
        selected={c.id === p.selectedId}
        onSelect={p.onSelect}
        onUpdate={p.onUpdate}
        onCaret={p.onCaret}
      />
    );
    return (
      <>
        <div className="cue head" style={digits}>
          <div>#</div>
          <div>시간</div>
          <div>{p.sourceTitle}</div>
          <div>{p.targetTitle}</div>
        </div>
        <VirtualRows
          ref={ref}
          items={p.cues}
          idOf={cueId}
          contentOf={cueContent}
          kindOf={cueKind}
          estimate={ESTIMATE_PX}
          paneOf={parentPane}
          style={digits}
          renderRow={row}
        />
      </>
    );
  }),
);
