// The logs page's list rules: the in-page cap, the two filters and the copied text.
import type { LogEntry } from '../../api';
import { formatClock } from '../../format';

export type LevelFilter = 'ALL' | 'WARN' | 'ERROR';

const KEEP_AT_MOST = 3000;
const CUT_TO = 2500;

// Appends several live entries at once, with the same cuts as one appendCapped after another.
export function appendAllCapped(list: LogEntry[], batch: LogEntry[]): LogEntry[] {
  let out = list.slice();
  for (const e of batch) {
    if (out.length > KEEP_AT_MOST) out = out.slice(out.length - CUT_TO);
    out.push(e);
  }
  return out;
}

// Appends a live entry; past 3,000 held entries the list is first cut to its newest 2,500, so it
// never holds more than 3,001 and is not cut on every arrival.
export const appendCapped = (list: LogEntry[], entry: LogEntry) => appendAllCapped(list, [entry]);

// Whether the latest get_logs answer already holds a live entry: its event was still on its way
// when the answer was taken (the entry about a clearing, for one). Only entries of the same
// millisecond or later in the answer are looked at.
export function alreadyHeld(answer: LogEntry[], e: LogEntry): boolean {
  for (let i = answer.length - 1; i >= 0 && answer[i].ts_ms >= e.ts_ms; i--) {
    const a = answer[i];
    if (a.ts_ms === e.ts_ms && a.level === e.level && a.source === e.source && a.msg === e.msg) return true;
  }
  return false;
}

// A get_logs answer with the live entries heard while it was on its way that it does not hold: an
// entry logged after the answer was taken would otherwise be lost when the answer replaces the list.
export function withLateEntries(answer: LogEntry[], heard: LogEntry[]): LogEntry[] {
  const late = heard.filter((e) => !alreadyHeld(answer, e));
  return late.length ? appendAllCapped(answer, late) : answer;
}

export function filterEntries(list: LogEntry[], level: LevelFilter, search: string): LogEntry[] {
  const needle = search.toLowerCase();
  return list.filter(
    (e) =>
      (level === 'ALL' || (level === 'WARN' ? e.level !== 'INFO' : e.level === 'ERROR')) &&
      (needle === '' || `${e.source} ${e.msg}`.toLowerCase().includes(needle)),
  );
}

export const copyLine = (e: LogEntry) => `${formatClock(e.ts_ms)} [${e.level}] ${e.source}: ${e.msg}`;

export const copyText = (lines: LogEntry[]) => lines.map(copyLine).join('\n');
