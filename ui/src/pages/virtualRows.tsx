// Long lists of cue rows: only the rows that the scrolling pane shows (and a margin around them)
// are drawn; spacers above and below stand for the rest, so a list of thousands of cues mounts and
// edits as fast as a short one.
import {
  forwardRef,
  useCallback,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type ForwardedRef,
  type ReactElement,
  type ReactNode,
} from 'react';
import type { Cue } from '../api';
import { rowOffsets } from '../state/cueIndex';
import { useListDerivation } from './useListDerivation';
import { lineCount } from './workshop/workshopLogic';

// Rows beyond the visible part of the pane that are drawn anyway, so quick scrolling shows rows.
const OVERSCAN_PX = 800;

export interface VirtualRowsProps<T extends object> {
  items: T[];
  // The row's id: its key, and its `data-id` attribute, which the row element must carry.
  idOf: (item: T) => number;
  // Everything the row's height depends on besides the pane's width: rows with equal texts have
  // equal heights.
  contentOf: (item: T) => string;
  // Rows of one kind have similar heights: a row not measured yet is guessed from its kind.
  kindOf: (item: T) => string;
  // The guess for a row of a kind not measured yet.
  estimate: number;
  renderRow: (item: T) => ReactNode;
  // The element that scrolls the rows, given the element that holds them.
  paneOf: (rows: HTMLElement) => HTMLElement | null;
  // Further style of the element that holds the rows.
  style?: CSSProperties;
}

// What a cue row's height follows besides the width: its texts and its speaker. Worked out once
// per cue record (records are never changed in place).
const contents = new WeakMap<Cue, string>();
export function cueContent(c: Cue): string {
  let text = contents.get(c);
  if (text === undefined) contents.set(c, (text = `${c.text}\u0000${c.translation ?? ''}\u0000${c.speaker ?? ''}`));
  return text;
}

// Cue rows of one kind (the longer text's line count, a speaker or none) have similar heights.
export const cueKind = (c: Cue) =>
  `${Math.max(lineCount(c.text), lineCount(c.translation ?? ''))}${c.speaker ? 's' : ''}`;

// The number column's width follows the largest id: ids are positions, so the last one.
export function idDigits(items: { id: number }[]): CSSProperties {
  const last = items.length > 0 ? items[items.length - 1].id : 0;
  return { '--id-digits': String(last).length } as CSSProperties;
}

export interface VirtualRowsHandle {
  // Scrolls the pane so the row stands in its centre, or just inside its nearest edge.
  scrollToId: (id: number, block: 'center' | 'nearest') => void;
}

function VirtualRowsInner<T extends object>(p: VirtualRowsProps<T>, ref: ForwardedRef<VirtualRowsHandle>) {
  const rowsEl = useRef<HTMLDivElement>(null);
  const pane = useRef<HTMLElement | null>(null);
  // Measured heights by content, and the latest measured height of each kind.
  const heights = useRef(new Map<string, number>());
  const kinds = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState({ top: 0, height: 0 });
  // The row holding the keyboard focus stays drawn wherever the pane is scrolled, so a field being
  // edited keeps its focus, its caret and its uncommitted text.
  const [focusedId, setFocusedId] = useState<number | null>(null);

  const contentOf = p.contentOf;

  // After an edit only the edited rows are placed again; an edited row whose new text was not
  // measured yet keeps the height its place had until it is measured.
  const heightOf = (item: T, before?: number) =>
    heights.current.get(contentOf(item)) ?? before ?? kinds.current.get(p.kindOf(item)) ?? p.estimate;
  const offsets = useListDerivation<Float64Array, T>(p.items, [measured], (items, prev) => rowOffsets(items, heightOf, prev));
  const latestOffsets = useRef(offsets);
  latestOffsets.current = offsets;
  const latestItems = useRef(p.items);
  latestItems.current = p.items;

  // Where the rows begin inside the pane's scrolled content.
  const rowsStart = useCallback(() => {
    const rows = rowsEl.current;
    const box = pane.current;
    if (!box || !rows) return 0;
    return rows.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
  }, []);

  useLayoutEffect(() => {
    const box = rowsEl.current && p.paneOf(rowsEl.current);
    pane.current = box;
    if (!box) return;
    let width = box.clientWidth;
    const update = () => {
      // Text wraps anew at another width: every height learnt so far is void.
      if (box.clientWidth !== width) {
        width = box.clientWidth;
        heights.current.clear();
        setMeasured((m) => m + 1);
      }
      setView({ top: box.scrollTop - rowsStart(), height: box.clientHeight });
    };
    update();
    box.addEventListener('scroll', update, { passive: true });
    const resize = new ResizeObserver(update);
    resize.observe(box);
    return () => {
      box.removeEventListener('scroll', update);
      resize.disconnect();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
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

  const idOf = p.idOf;
  useImperativeHandle(
    ref,
    () => ({
      scrollToId: (id, block) => {
        const box = pane.current;
        const i = latestItems.current.findIndex((c) => idOf(c) === id);
        if (!box || i < 0) return;
        const offs = latestOffsets.current;
        const top = rowsStart() + offs[i];
        const h = offs[i + 1] - offs[i];
        if (block === 'center') box.scrollTop = top - (box.clientHeight - h) / 2;
        else if (top < box.scrollTop) box.scrollTop = top;
        else if (top + h > box.scrollTop + box.clientHeight) box.scrollTop = top + h - box.clientHeight;
      },
    }),
    [rowsStart, idOf],
  );

  const n = p.items.length;
  // The first row whose bottom lies below the top of the drawn band.
  let first = 0;
  for (let hi = n; first < hi; ) {
    const mid = (first + hi) >> 1;
    if (offsets[mid + 1] > view.top - OVERSCAN_PX) hi = mid;
    else first = mid + 1;
  }
  let last = first;
  while (last < n && offsets[last] < view.top + view.height + OVERSCAN_PX) last++;
  const slice = p.items.slice(first, last);
  // Where the focused row stood at the last drawing is looked at first: edits seldom move it.
  const pinnedAt = useRef(-1);
  const was = pinnedAt.current;
  const pinned =
    focusedId === null
      ? -1
      : was >= 0 && was < n && idOf(p.items[was]) === focusedId
        ? was
        : p.items.findIndex((c) => idOf(c) === focusedId);
  pinnedAt.current = pinned;
  // What stands between the rows' top padding and their bottom padding, in order: the focused row
  // with a gap after it when it lies above the drawn band, the band, the gap and the focused row
  // when it lies below.
  const above = pinned >= 0 && pinned < first;
  const below = pinned >= last;
  // The positions of the drawn rows in the list, in the order they stand.
  const drawn = useRef<number[]>([]);
  const band = Array.from({ length: last - first }, (_, k) => first + k);
  drawn.current = above ? [pinned, ...band] : below ? [...band, pinned] : band;

  // Learn the height of each row drawn; a row whose height differs from the one its place was
  // reckoned with redraws the spacers. Only the drawn rows are read, so the cost does not grow with
  // the list, and typing that keeps a row's height redraws nothing more.
  useLayoutEffect(() => {
    const rows = rowsEl.current;
    if (!rows) return;
    let changed = false;
    // Two rows of equal content count once, so rows that differ in what the content leaves out
    // cannot make each other's height change for ever.
    const seen = new Set<string>();
    const els = rows.querySelectorAll<HTMLElement>(':scope > [data-id]');
    const offs = latestOffsets.current;
    for (let k = 0; k < els.length && k < drawn.current.length; k++) {
      const at = drawn.current[k];
      const item = latestItems.current[at];
      const h = els[k].offsetHeight;
      if (h <= 0) continue;
      const content = contentOf(item);
      if (seen.has(content)) continue;
      seen.add(content);
      heights.current.set(content, h);
      kinds.current.set(p.kindOf(item), h);
      if (offs[at + 1] - offs[at] !== h) changed = true;
    }
    // Heights of texts no longer in the list go once the map outgrows the list.
    if (heights.current.size > 2 * n + 1000) {
      const keep = new Set(latestItems.current.map(contentOf));
      for (const k of heights.current.keys()) if (!keep.has(k)) heights.current.delete(k);
    }
    if (changed) setMeasured((m) => m + 1);
  });

  // One flat list, so the kept row is the same element whether it is in the band or beside it.
  const children = slice.map(p.renderRow);
  if (above)
    children.unshift(p.renderRow(p.items[pinned]), <div key="gap" style={{ height: offsets[first] - offsets[pinned + 1] }} />);
  if (below) children.push(<div key="gap" style={{ height: offsets[pinned] - offsets[last] }} />, p.renderRow(p.items[pinned]));

  return (
    <div
      ref={rowsEl}
      style={{
        ...p.style,
        paddingTop: above ? offsets[pinned] : offsets[first],
        paddingBottom: below ? offsets[n] - offsets[pinned + 1] : offsets[n] - offsets[last],
      }}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      {children}
    </div>
  );
}

export const VirtualRows = forwardRef(VirtualRowsInner) as <T extends object>(
  p: VirtualRowsProps<T> & { ref?: ForwardedRef<VirtualRowsHandle> },
) => ReactElement;
