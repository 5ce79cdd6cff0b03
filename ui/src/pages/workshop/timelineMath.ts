// Geometry of the timeline strip and the arithmetic of its drags, kept apart from the component
// so every clamp can be tested without a browser.

export const MIN_STRIP_PX = 600;
export const STRIP_TAIL_PX = 40;
export const MIN_BLOCK_PX = 6;
export const EDGE_PX = 6;
export const MIN_CUE_MS = 100;
export const FOLLOW_MARGIN_PX = 40;

export type DragMode = 'start' | 'end' | 'move';

// Pixels per millisecond.
export const scaleOf = (zoom: number) => zoom / 1000;

export function innerWidth(durationMs: number, zoom: number): number {
  return Math.max(MIN_STRIP_PX, durationMs * scaleOf(zoom) + STRIP_TAIL_PX);
}

export function tickStepSec(zoom: number): number {
  if (zoom >= 80) return 1;
  if (zoom >= 30) return 5;
  if (zoom >= 15) return 10;
  return 30;
}

// Tick times in whole seconds: every multiple of the step up to the axis end.
export function tickSeconds(durationMs: number, zoom: number): number[] {
  const step = tickStepSec(zoom);
  const out: number[] = [];
  for (let t = 0; t * 1000 <= durationMs; t += step) out.push(t);
  return out;
}

export function tickLabel(sec: number): string {
  return `${Math.floor(sec / 60)}:${String(sec % 60).padStart(2, '0')}`;
}

export function blockLeft(startMs: number, zoom: number): number {
  return startMs * scaleOf(zoom);
}

export function blockWidth(startMs: number, endMs: number, zoom: number): number {
  return Math.max(MIN_BLOCK_PX, (endMs - startMs) * scaleOf(zoom));
}

// Which part of a block a press at offset px from its left edge grabs; on a block narrower than
// two edge zones the start zone wins.
export function dragModeAt(offsetPx: number, widthPx: number): DragMode {
  if (offsetPx < EDGE_PX) return 'start';
  if (offsetPx > widthPx - EDGE_PX) return 'end';
  return 'move';
}

export interface DragRecord {
  id: number;
  mode: DragMode;
  x0: number;
  start0: number;
  end0: number;
}

export interface TimePatch {
  start_ms?: number;
  end_ms?: number;
}

// Nearest whole millisecond, halves upwards (also for negative values).
const roundMs = (v: number) => Math.floor(v + 0.5);

// The cue fields for a pointer at x, computed from the values recorded at the press, so moving
// back reverses the drag.
export function dragPatch(rec: DragRecord, x: number, zoom: number): TimePatch {
  const d = (x - rec.x0) / scaleOf(zoom);
  switch (rec.mode) {
    case 'move': {
      const start = Math.max(0, roundMs(rec.start0 + d));
      return { start_ms: start, end_ms: start + (rec.end0 - rec.start0) };
    }
    case 'start':
      return { start_ms: Math.max(0, Math.min(rec.end0 - MIN_CUE_MS, roundMs(rec.start0 + d))) };
    case 'end':
      return { end_ms: Math.max(rec.start0 + MIN_CUE_MS, roundMs(rec.end0 + d)) };
  }
}

// Time under the pointer for a press on the bare strip (not rounded).
export function seekMsAt(pointerX: number, stripLeftX: number, zoom: number): number {
  return Math.max(0, (pointerX - stripLeftX) / scaleOf(zoom));
}

// The scroll position that brings the playhead back into view, or null when it is visible and
// clear of the right edge.
export function followScroll(curMs: number, zoom: number, scrollLeft: number, visibleWidth: number): number | null {
  const x = curMs * scaleOf(zoom);
  if (x < scrollLeft || x > scrollLeft + visibleWidth - FOLLOW_MARGIN_PX) {
    return Math.max(0, x - visibleWidth / 3);
  }
  return null;
}
