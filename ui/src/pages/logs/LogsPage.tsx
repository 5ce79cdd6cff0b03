import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import './logs.css';
import { api, onAppLog, type LogEntry } from '../../api';
import { formatClock } from '../../format';
import { alreadyHeld, appendAllCapped, copyText, filterEntries, withLateEntries, type LevelFilter } from './logView';

// Entries carry no id; each record object gets a number the first time it is drawn, so a line keeps
// its element when older lines are cut away.
const keys = new WeakMap<LogEntry, number>();
let nextKey = 0;
const keyOf = (e: LogEntry) => {
  let k = keys.get(e);
  if (k === undefined) {
    k = nextKey++;
    keys.set(e, k);
  }
  return k;
};

const LogLine = memo(function LogLine({ entry }: { entry: LogEntry }) {
  return (
    <div className={`log-line ${entry.level}`}>
      <span className="muted">{formatClock(entry.ts_ms)}</span> <b>{entry.level}</b>{' '}
      <span className="src">{entry.source}</span> {entry.msg}
    </div>
  );
});

export function LogsPage() {
  const [entries, setEntries] = useState<LogEntry[]>([]);
  const [level, setLevel] = useState<LevelFilter>('ALL');
  const [search, setSearch] = useState('');
  const [follow, setFollow] = useState(true);
  const [path, setPath] = useState('');
  const [copied, setCopied] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const answer = useRef<LogEntry[]>([]);
  // Live entries wait for the next frame, so a burst of them costs one redraw.
  const pending = useRef<LogEntry[]>([]);
  const frame = useRef(0);
  // The live entries heard while a get_logs answer is on its way.
  const heard = useRef<LogEntry[] | null>(null);
  const replaceAll = (list: LogEntry[]) => {
    answer.current = list;
    pending.current = [];
    setEntries(list);
  };
  const fetchAll = async () => {
    heard.current = [];
    try {
      const list = await api.getLogs();
      return withLateEntries(list, heard.current);
    } finally {
      heard.current = null;
    }
  };

  useEffect(() => {
    let shown = true;
    fetchAll().then(
      (list) => shown && replaceAll(list),
      () => {},
    );
    api.logFilePath().then(
      (p) => shown && setPath(p),
      () => {},
    );
    const unlisten = onAppLog((e) => {
      heard.current?.push(e);
      if (alreadyHeld(answer.current, e)) return;
      pending.current.push(e);
      if (frame.current) return;
      frame.current = requestAnimationFrame(() => {
        frame.current = 0;
        const batch = pending.current;
        pending.current = [];
        setEntries((list) => appendAllCapped(list, batch));
      });
    });
    return () => {
      shown = false;
      cancelAnimationFrame(frame.current);
      unlisten.then((stop) => stop()).catch(() => {});
    };
  }, []);

  const lines = useMemo(() => filterEntries(entries, level, search), [entries, level, search]);

  useLayoutEffect(() => {
    if (follow && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [lines, follow]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(copyText(lines));
    } catch {
      return;
    }
    setCopied(true);
    setTimeout(() => setCopied(false), 1500);
  };

  const clear = async () => {
    try {
      await api.clearLogs();
    } catch {
      return;
    }
    try {
      replaceAll(await fetchAll());
    } catch {
      // the list stays as it was
    }
  };

  return (
    <div className="logs-page">
      <h1>
        로그 <small>프로그램 동작 기록</small>
      </h1>
      <div className="card compact">
        <div className="actions tight">
          <select className="log-level" value={level} onChange={(e) => setLevel(e.target.value as LevelFilter)}>
            <option value="ALL">전체</option>
            <option value="WARN">경고 이상</option>
            <option value="ERROR">오류만</option>
          </select>
          <input
            className="log-search"
            placeholder="검색 (소스/내용)"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <label className="muted">
            <input type="checkbox" checked={follow} onChange={(e) => setFollow(e.target.checked)} /> 자동 스크롤
          </label>
          <span className="muted log-count">
            {lines.length} / {entries.length}줄
          </span>
          <button className="ghost" onClick={copy}>
            {copied ? '복사됨' : '복사'}
          </button>
          <button className="ghost" onClick={clear}>
            지우기
          </button>
        </div>
        {path !== '' && (
          <div className="muted small log-path">
            로그 파일: {path} (파일은 UTC 시각, 2MB 초과 시 app.old.log 로 교체)
          </div>
        )}
      </div>
      <div className="log-box" ref={box}>
        {lines.length === 0 ? (
          <div className="muted log-empty">표시할 로그가 없습니다.</div>
        ) : (
          lines.map((e) => <LogLine key={keyOf(e)} entry={e} />)
        )}
      </div>
    </div>
  );
}
