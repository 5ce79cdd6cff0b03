// Pure formatting of times, sizes and names as the pages show them.

const pad = (n: number, width: number) => String(n).padStart(width, '0');

// Milliseconds as HH:MM:SS.mmm (hours grow past two digits, never capped).
export function formatTime(ms: number): string {
  const t = Math.max(0, Math.round(ms));
  const h = Math.floor(t / 3_600_000);
  const m = Math.floor(t / 60_000) % 60;
  const s = Math.floor(t / 1_000) % 60;
  return `${pad(h, 2)}:${pad(m, 2)}:${pad(s, 2)}.${pad(t % 1000, 3)}`;
}

const TIME_RE = /^(?:([0-9]+):)?([0-9]+):([0-9]+)(?:[.,]([0-9]{1,3}))?$/;

// [h:]m:s[.fff] or with a comma; minutes and seconds are not limited to 59.
export function parseTime(text: string): number | undefined {
  const m = TIME_RE.exec(text.trim());
  if (!m) return undefined;
  const hours = m[1] === undefined ? 0 : Number(m[1]);
  const frac = m[4] === undefined ? 0 : Number(m[4].padEnd(3, '0'));
  return (hours * 3600 + Number(m[2]) * 60 + Number(m[3])) * 1000 + frac;
}

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

export function formatSize(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(2)} GB`;
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${Math.round(bytes / 1024)} KB`;
}

export function formatDuration(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined) return '-';
  const t = Math.round(seconds);
  return `${Math.floor(t / 3600)}:${pad(Math.floor(t / 60) % 60, 2)}:${pad(t % 60, 2)}`;
}

// The local time of day of an instant, with milliseconds.
export function formatClock(ms: number): string {
  const d = new Date(ms);
  return `${pad(d.getHours(), 2)}:${pad(d.getMinutes(), 2)}:${pad(d.getSeconds(), 2)}.${pad(d.getMilliseconds(), 3)}`;
}

// The file name without its folder and its last extension.
export function fileStem(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/')) + 1);
  return name.replace(/\.[^.]+$/, '');
}
