// The editable list of cues in the workshop's right column: one row per cue with its number,
// its two times, its speaker and its two texts.
import { forwardRef, memo, useCallback, useState } from 'react';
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
  onUpdate: (id: number, patch: CuePatch) => void;
  // A keystroke in one of the texts; `taken` is called once the document holds it.
  onType: (id: number, patch: CuePatch, taken: () => void) => void;
  onCaret: (id: number, pos: number) => void;
}

const PLACEHOLDER = '(번역 없음)';

export const CueRow = memo(function CueRow({ cue, active, selected, onSelect, onUpdate, onType, onCaret }: CueRowProps) {
  // What was typed into the row and is not in the document yet: the document may take a keystroke
  // after the frame that shows it (onType), and until then the fields show what they hold.
  const [typed, setTyped] = useState<{ over: Cue; patch: CuePatch } | null>(null);
  const pending = typed !== null && typed.over === cue ? typed.patch : null;
  const text = pending?.text ?? cue.text;
  const translation = pending && 'translation' in pending ? (pending.translation ?? null) : cue.translation;
  const taken = useCallback(() => setTyped(null), []);
  const type = (patch: CuePatch) => {
    setTyped((t) => ({ over: cue, patch: { ...(t !== null && t.over === cue ? t.patch : null), ...patch } }));
    onType(cue.id, patch, taken);
  };
  const rows = lineCount(text);
  const id = cue.id;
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
      <div className="fit-text" data-value={text}>
        <textarea
          className="src"
          rows={rows}
          value={text}
          onChange={(e) => type({ text: e.target.value })}
          onSelect={(e) => onCaret(id, e.currentTarget.selectionStart)}
        />
      </div>
      <div className="fit-text" data-value={translation || PLACEHOLDER}>
        <textarea
          className="trn"
          rows={rows}
          value={translation ?? ''}
          placeholder={PLACEHOLDER}
          onChange={(e) => type({ translation: e.target.value === '' ? null : e.target.value })}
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
  onUpdate: (id: number, patch: CuePatch) => void;
  onType: (id: number, patch: CuePatch, taken: () => void) => void;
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
        onType={p.onType}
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
