// The editable list of cues in the workshop's right column: one row per cue with its number,
// its two times, its speaker and its two texts.
import {
  forwardRef,
  memo,
  useCallback,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type FocusEvent,
} from 'react';
import type { Cue } from '../../api';
import { formatTime, parseTime } from '../../format';
import type { CuePatch } from '../../state';
import { cueIndexOf, rowOffsets } from '../../state/cueIndex';
import { useCueDerivation } from './useCueDerivation';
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
  onCaret: (id: number, pos: number) => void;
}

export const CueRow = memo(function CueRow({ cue, active, selected, onSelect, onUpdate, onCaret }: CueRowProps) {
  const rows = lineCount(cue.text);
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
      <textarea
        className="src"
        rows={rows}
        value={cue.text}
        onChange={(e) => onUpdate(id, { text: e.target.value })}
        onSelect={(e) => onCaret(id, e.currentTarget.selectionStart)}
      />
      <textarea
        className="trn"
        rows={rows}
        value={cue.translation ?? ''}
        placeholder="(번역 없음)"
        onChange={(e) => onUpdate(id, { translation: e.target.value === '' ? null : e.target.value })}
      />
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
  onCaret: (id: number, pos: number) => void;
}

export interface CueListHandle {
  // Scrolls the pane so the cue's row stands in its centre, or just inside its nearest edge.
  scrollToId: (id: number, block: 'center' | 'nearest') => void;
}

// Rows beyond the visible part of the pane that are drawn anyway, so quick scrolling shows rows.
const OVERSCAN_PX = 800;
// Height of a row before one of its kind was measured: two stacked time fields.
const ESTIMATE_PX = 79;

// Rows of one kind (line count, speaker or not) have one height; measured rows teach it.
const rowKind = (c: Cue) => `${lineCount(c.text)}${c.speaker ? 's' : ''}`;

// Draws only the rows that the pane shows (and a margin around them); spacers above and below
// stand for the rest, so a list of thousands of cues mounts and edits as fast as a short one.
// Memoised as a whole so that a redraw of the page that changes nothing here (the playhead moving
// inside the same cue) skips the rows altogether.
export const CueList = memo(
  forwardRef<CueListHandle, CueListProps>(function CueList(p, ref) {
    const rowsEl = useRef<HTMLDivElement>(null);
    const heights = useRef(new Map<string, number>());
    const [measured, setMeasured] = useState(0);
    const [view, setView] = useState({ top: 0, height: 0 });
    // The row holding the keyboard focus stays drawn wherever the pane is scrolled, so a field
    // being edited keeps its focus, its caret and its uncommitted text.
    const [focusedId, setFocusedId] = useState<number | null>(null);

    // After an edit only the edited rows are measured again.
    const offsets = useCueDerivation<Float64Array>(p.cues, [measured], (cues, prev) =>
      rowOffsets(cues, (c) => heights.current.get(rowKind(c)) ?? ESTIMATE_PX, prev),
    );
    const latestOffsets = useRef(offsets);
    latestOffsets.current = offsets;
    const latestCues = useRef(p.cues);
    latestCues.current = p.cues;

    // The pane is the list's scrolling parent.
    const paneOf = () => rowsEl.current?.parentElement ?? null;
    // Where the rows begin inside the pane's scrolled content.
    const rowsStart = useCallback(() => {
      const rows = rowsEl.current;
      const pane = rows?.parentElement;
      if (!pane || !rows) return 0;
      return rows.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
    }, []);

    useLayoutEffect(() => {
      const pane = paneOf();
      if (!pane) return;
      const update = () => setView({ top: pane.scrollTop - rowsStart(), height: pane.clientHeight });
      update();
      pane.addEventListener('scroll', update, { passive: true });
      const resize = new ResizeObserver(update);
      resize.observe(pane);
      return () => {
        pane.removeEventListener('scroll', update);
        resize.disconnect();
      };
    }, [rowsStart]);

    const onFocus = useCallback((e: FocusEvent) => {
      const id = (e.target as HTMLElement).closest<HTMLElement>('[data-id]')?.dataset.id;
      setFocusedId(id === undefined ? null : Number(id));
    }, []);
    // Focus that leaves the rows releases the row; moving from one field to another does not, nor
    // does the window losing focus (its field stays the active element for the window's return).
    const onBlur = useCallback((e: FocusEvent) => {
      const next = e.relatedTarget as Node | null;
      if (next) {
        if (!rowsEl.current?.contains(next)) setFocusedId(null);
        return;
      }
      setTimeout(() => {
        if (!rowsEl.current?.contains(document.activeElement)) setFocusedId(null);
      }, 0);
    }, []);

    useImperativeHandle(
      ref,
      () => ({
        scrollToId: (id, block) => {
          const pane = paneOf();
          const i = cueIndexOf(latestCues.current, id);
          if (!pane || i < 0) return;
          const offs = latestOffsets.current;
          const top = rowsStart() + offs[i];
          const h = offs[i + 1] - offs[i];
          if (block === 'center') pane.scrollTop = top - (pane.clientHeight - h) / 2;
          else if (top < pane.scrollTop) pane.scrollTop = top;
          else if (top + h > pane.scrollTop + pane.clientHeight) pane.scrollTop = top + h - pane.clientHeight;
        },
      }),
      [rowsStart],
    );

    const n = p.cues.length;
    // The first row whose bottom lies below the top of the drawn band.
    let first = 0;
    for (let hi = n; first < hi; ) {
      const mid = (first + hi) >> 1;
      if (offsets[mid + 1] > view.top - OVERSCAN_PX) hi = mid;
      else first = mid + 1;
    }
    let last = first;
    while (last < n && offsets[last] < view.top + view.height + OVERSCAN_PX) last++;
    const slice = p.cues.slice(first, last);
    const pinned = cueIndexOf(p.cues, focusedId);
    // What stands between the rows' top padding and their bottom padding, in order: the focused
    // row with a gap after it when it lies above the drawn band, the band, the gap and the
    // focused row when it lies below.
    const above = pinned >= 0 && pinned < first;
    const below = pinned >= last;
    const drawn = useRef<Cue[]>(slice);
    drawn.current = above ? [p.cues[pinned], ...slice] : below ? [...slice, p.cues[pinned]] : slice;

    // Learn the height of each kind of row drawn; a new or changed height redraws the spacers.
    useLayoutEffect(() => {
      const rows = rowsEl.current;
      if (!rows) return;
      let changed = false;
      const els = rows.querySelectorAll<HTMLElement>(':scope > .cue');
      for (let k = 0; k < els.length && k < drawn.current.length; k++) {
        const kind = rowKind(drawn.current[k]);
        const h = els[k].offsetHeight;
        if (h > 0 && heights.current.get(kind) !== h) {
          heights.current.set(kind, h);
          changed = true;
        }
      }
      if (changed) setMeasured((m) => m + 1);
    });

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

    // One flat list, so the kept row is the same element whether it is in the band or beside it.
    const children = slice.map(row);
    if (above) children.unshift(row(p.cues[pinned]), <div key="gap" style={{ height: offsets[first] - offsets[pinned + 1] }} />);
    if (below) children.push(<div key="gap" style={{ height: offsets[pinned] - offsets[last] }} />, row(p.cues[pinned]));

    return (
      <>
        <div className="cue head">
          <div>#</div>
          <div>시간</div>
          <div>{p.sourceTitle}</div>
          <div>{p.targetTitle}</div>
        </div>
        <div
          ref={rowsEl}
          style={{
            paddingTop: above ? offsets[pinned] : offsets[first],
            paddingBottom: below ? offsets[n] - offsets[pinned + 1] : offsets[n] - offsets[last],
          }}
          onFocus={onFocus}
          onBlur={onBlur}
        >
          {children}
        </div>
      </>
    );
  }),
);
