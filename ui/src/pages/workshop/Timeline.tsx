// The zoomable time strip under the player: second ticks, one block per cue and the playhead.
// A press on the bare strip seeks; a press on a block selects it and drags it (whole, or by an
// edge). Everything is drawn from the properties; the drag record lives outside the drawn state.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import type { Cue } from '../../api';
import type { CuePatch } from '../../state';
import { keptPositions } from '../../state/cueIndex';
import { useListDerivation } from '../useListDerivation';
import {
  blockLeft,
  blockWidth,
  dragModeAt,
  dragPatch,
  followScroll,
  innerWidth,
  scaleOf,
  seekMsAt,
  tickLabel,
  tickSeconds,
  type DragRecord,
} from './timelineMath';

export interface TimelineProps {
  cues: Cue[];
  durationMs: number;
  curMs: number;
  selectedId: number | null;
  zoom: number;
  onSeek: (ms: number) => void;
  onSelect: (id: number) => void;
  onChange: (id: number, patch: CuePatch) => void;
}

export function Timeline({ cues, durationMs, curMs, selectedId, zoom, onSeek, onSelect, onChange }: TimelineProps) {
  const outer = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const drag = useRef<DragRecord | null>(null);
  // The visible part of the strip, in bands of BAND_PX, so scrolling redraws blocks only when it
  // crosses into another band.
  const [view, setView] = useState({ band: 0, width: 0 });
  useLayoutEffect(() => {
    const el = outer.current;
    if (!el) return;
    const update = () => {
      const band = Math.floor(el.scrollLeft / BAND_PX);
      const width = el.clientWidth;
      setView((v) => (v.band === band && v.width === width ? v : { band, width }));
    };
    update();
    el.addEventListener('scroll', update, { passive: true });
    const resize = new ResizeObserver(update);
    resize.observe(el);
    return () => {
      el.removeEventListener('scroll', update);
      resize.disconnect();
    };
  }, []);

  // A drag ends on a release anywhere, and also when the pointer is lost to the window (released
  // outside it, capture taken away, focus gone), so a block never stays stuck to the pointer.
  useEffect(() => {
    const move = (e: PointerEvent) => {
      const rec = drag.current;
      if (rec) onChange(rec.id, dragPatch(rec, e.clientX, zoom));
    };
    const end = () => {
      drag.current = null;
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    window.addEventListener('lostpointercapture', end, true);
    window.addEventListener('blur', end);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      window.removeEventListener('lostpointercapture', end, true);
      window.removeEventListener('blur', end);
    };
  }, [zoom, onChange]);

  useLayoutEffect(() => {
    const el = outer.current;
    if (!el) return;
    const to = followScroll(curMs, zoom, el.scrollLeft, el.clientWidth);
    if (to !== null) el.scrollLeft = to;
  }, [curMs, zoom]);

  const pressStrip = (e: ReactPointerEvent<HTMLDivElement>) => {
    const left = inner.current?.getBoundingClientRect().left ?? 0;
    onSeek(seekMsAt(e.clientX, left, zoom));
  };

  const pressBlock = (e: ReactPointerEvent<HTMLDivElement>, cue: Cue) => {
    e.stopPropagation();
    onSelect(cue.id);
    const rect = e.currentTarget.getBoundingClientRect();
    drag.current = {
      id: cue.id,
      mode: dragModeAt(e.clientX - rect.left, rect.width),
      x0: e.clientX,
      start0: cue.start_ms,
      end0: cue.end_ms,
    };
    // Capture keeps moves and the release coming while the pointer is outside the window.
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // a pointer that is already gone: the release listeners still end the drag
    }
  };

  // The blocks get one stable handler that calls the latest one, so a moving playhead does not
  // redraw every block.
  const latestPress = useRef(pressBlock);
  latestPress.current = pressBlock;
  const onPress = useCallback((e: ReactPointerEvent<HTMLDivElement>, cue: Cue) => latestPress.current(e, cue), []);

  return (
    <div className="timeline" ref={outer}>
      <div className="tl-inner" ref={inner} style={{ width: innerWidth(durationMs, zoom) }} onPointerDown={pressStrip}>
        <Ticks durationMs={durationMs} zoom={zoom} fromPx={(view.band - 1) * BAND_PX} toPx={(view.band + 2) * BAND_PX + view.width} />
        <Blocks
          cues={cues}
          zoom={zoom}
          selectedId={selectedId}
          fromPx={(view.band - 1) * BAND_PX}
          toPx={(view.band + 2) * BAND_PX + view.width}
          onPress={onPress}
        />
        <div className="tl-head" style={{ left: curMs * scaleOf(zoom) }} />
      </div>
    </div>
  );
}

interface TicksProps {
  durationMs: number;
  zoom: number;
  fromPx: number;
  toPx: number;
}

const Ticks = memo(function Ticks({ durationMs, zoom, fromPx, toPx }: TicksProps) {
  const shown = tickSeconds(durationMs, zoom).filter((t) => t * zoom >= fromPx - 100 && t * zoom <= toPx);
  return (
    <>
      {shown.map((t) => (
        <div key={t} className="tl-tick" style={{ left: t * zoom }}>
          <span>{tickLabel(t)}</span>
        </div>
      ))}
    </>
  );
});

// Only blocks within a band or two of the visible part are drawn.
const BAND_PX = 1000;

interface BlocksProps {
  cues: Cue[];
  zoom: number;
  selectedId: number | null;
  fromPx: number;
  toPx: number;
  onPress: (e: ReactPointerEvent<HTMLDivElement>, cue: Cue) => void;
}

const Blocks = memo(function Blocks({ cues, zoom, selectedId, fromPx, toPx, onPress }: BlocksProps) {
  // After an edit only the edited cues are placed again.
  const shown = useListDerivation<readonly number[], Cue>(cues, [zoom, fromPx, toPx], (list, prev) =>
    keptPositions(
      list,
      (c) => {
        const left = blockLeft(c.start_ms, zoom);
        return left <= toPx && left + blockWidth(c.start_ms, c.end_ms, zoom) >= fromPx;
      },
      prev,
    ),
  );
  return (
    <>
      {shown.map((i) => (
        <Block key={cues[i].id} cue={cues[i]} zoom={zoom} selected={cues[i].id === selectedId} onPress={onPress} />
      ))}
    </>
  );
});

interface BlockProps {
  cue: Cue;
  zoom: number;
  selected: boolean;
  onPress: (e: ReactPointerEvent<HTMLDivElement>, cue: Cue) => void;
}

const Block = memo(function Block({ cue, zoom, selected, onPress }: BlockProps) {
  const cls = `tl-cue${selected ? ' sel' : ''}${cue.translation ? ' tr' : ''}`;
  return (
    <div
      className={cls}
      data-id={cue.id}
      title={`${cue.id}. ${cue.text}`}
      style={{ left: blockLeft(cue.start_ms, zoom), width: blockWidth(cue.start_ms, cue.end_ms, zoom) }}
      onPointerDown={(e) => onPress(e, cue)}
    >
      <span>{cue.text.replace(/\n/g, ' ')}</span>
    </div>
  );
});
