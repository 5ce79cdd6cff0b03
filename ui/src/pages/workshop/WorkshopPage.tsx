// The editor of the open project: the player with the active cues over the picture, the
// timeline, the cue list, search and bulk edits, export and burn-in. The page owns what its
// regions share: the current time, the selected cue, the caret and the page note.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { api, errorText, listenPayload, type Cue, type ProgressPayload } from '../../api';
import { formatTime } from '../../format';
import { convertFileSrc } from '../../platform/shell';
import { useAppFrame, useDocument, type CuePatch } from '../../state';
import { cueIndexOf, keptPositions, lastEndMs } from '../../state/cueIndex';
import { ScrollingCard } from '../scrollingCard';
import { useListDerivation } from '../useListDerivation';
import { CueList, type CueListHandle } from './CueList';
import { ActionButtons } from './ActionButtons';
import { actionNamed, type EditTarget } from './editActions';
import { ExportCard } from './ExportCard';
import { INITIAL_SEARCH, SearchCard, type SearchState } from './SearchCard';
import { Timeline } from './Timeline';
import {
  durationOf,
  isActiveAt,
  matcher,
  overlayLines,
  playerSeconds,
  shortcutFor,
  type DisplayMode,
} from './workshopLogic';
import './workshop.css';

const NO_CUES: Cue[] = [];
const NO_MATCHES: Cue[] = [];
const ignore = () => {};

export function WorkshopPage() {
  const doc = useDocument();
  const { project, dirty } = doc;
  const { setError, setPage, langName } = useAppFrame();

  const [previewUrl, setPreviewUrl] = useState<string | null>(null);
  const [previewProg, setPreviewProg] = useState<ProgressPayload | null>(null);
  const [curMs, setCurMs] = useState(0);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [zoom, setZoom] = useState(40);
  const [display, setDisplay] = useState<DisplayMode>('bilingual');
  const [search, setSearch] = useState<SearchState>(INITIAL_SEARCH);
  const [note, setNote] = useState('');
  const [playing, setPlaying] = useState(false);

  const videoEl = useRef<HTMLVideoElement | null>(null);
  const list = useRef<CueListHandle>(null);
  const caret = useRef<{ id: number; pos: number } | null>(null);
  const lastFollowed = useRef<number | null>(null);

  const cues = project?.cues ?? NO_CUES;
  const latestCues = useRef(cues);
  latestCues.current = cues;
  const curRef = useRef(curMs);
  curRef.current = curMs;

  const videoPath = project?.video?.path ?? null;
  // What the page derives from the cues is brought up to date from the last edit's, so an edit of
  // one cue costs the same in a list of any length.
  const lastEnd = useListDerivation(cues, [], lastEndMs);
  const durationMs = durationOf(project?.video?.duration_sec, lastEnd);
  const activeAt = useListDerivation<readonly number[], Cue>(cues, [curMs], (list, prev) => keptPositions(list, isActiveAt(curMs), prev));
  const active = useMemo(() => activeAt.map((i) => cues[i]), [activeAt, cues]);
  const activeKey = active.map((c) => c.id).join(',');
  // Same set object while the same cues are active, so the list skips its rows.
  const activeIds = useMemo(() => new Set(active.map((c) => c.id)), [activeKey]);
  const selectedAt = cueIndexOf(cues, selectedId);
  const selectedCue = selectedAt < 0 ? undefined : cues[selectedAt];

  const matchAt = useListDerivation<readonly number[], Cue>(cues, [search.find, search.scope, search.caseSensitive], (list, prev) =>
    keptPositions(list, matcher(search.find, search.scope, search.caseSensitive), prev),
  );
  const matches = useMemo(() => (matchAt.length === 0 ? NO_MATCHES : matchAt.map((i) => cues[i])), [matchAt, cues]);
  const shown = search.matchesOnly && search.find !== '' ? matches : cues;

  // A playhead put past the end of the video stays there while the player rests at its last frame
  // (the player's position in milliseconds, or null while the player is where the playhead is).
  const heldAt = useRef<number | null>(null);
  const sendPlayer = useCallback((v: HTMLVideoElement, ms: number) => {
    const s = playerSeconds(ms, v.duration);
    v.currentTime = s;
    heldAt.current = s * 1000 < ms - 20 ? s * 1000 : null;
  }, []);

  // Operations handed to the regions keep their identity for the page's life.
  const seek = useCallback(
    (ms: number) => {
      const v = videoEl.current;
      if (v) sendPlayer(v, ms);
      setCurMs(ms);
    },
    [sendPlayer],
  );
  const select = useCallback(
    (id: number) => {
      setSelectedId(id);
      const at = cueIndexOf(latestCues.current, id);
      if (at >= 0) seek(latestCues.current[at].start_ms);
    },
    [seek],
  );
  const recordCaret = useCallback((id: number, pos: number) => {
    caret.current = { id, pos };
  }, []);
  const latestUpdate = useRef(doc.updateCue);
  latestUpdate.current = doc.updateCue;
  const update = useCallback((id: number, patch: CuePatch) => latestUpdate.current(id, patch), []);
  // A keystroke in a row's text (it comes with `taken`) reaches the document after the frame that
  // shows it; other changes at once.
  const typeInCue = doc.typeInCue;
  const updateRow = useCallback(
    (id: number, patch: CuePatch, taken?: () => void) => (taken ? typeInCue(id, patch, taken) : update(id, patch)),
    [typeInCue, update],
  );
  const centreRow = useCallback((id: number) => list.current?.scrollToId(id, 'center'), []);
  const readCur = useCallback(() => curRef.current, []);

  // Preview: the player only ever plays what prepare_preview hands back.
  useEffect(() => {
    setPreviewUrl(null);
    if (!videoPath) return;
    const job = `pv-${Date.now()}`;
    let alive = true;
    const subscription = listenPayload<ProgressPayload>('preview-progress', (p) => {
      if (alive && p.job_id === job) setPreviewProg(p);
    });
    api
      .preparePreview(job, videoPath)
      .then(
        (r) => {
          if (alive) setPreviewUrl(convertFileSrc(r.path));
        },
        (e) => {
          if (alive) setError(errorText(e) ?? null);
        },
      )
      .finally(() => {
        if (alive) setPreviewProg(null);
      });
    return () => {
      alive = false;
      subscription.then((stop) => stop(), ignore);
    };
  }, [videoPath, setError]);

  // Follow the player's position on every frame; a change under 20 ms is not worth a redraw. A
  // player still loading its source reads 0 and is not followed, or a preview that arrives late
  // would throw the playhead back to the start. That lasts until the player has been sent to the
  // playhead: its metadata is there a moment before the event that says so.
  const atPlayhead = useRef(false);
  const followPlayer = useCallback(() => {
    const v = videoEl.current;
    if (!v || !atPlayhead.current || v.readyState < HTMLMediaElement.HAVE_METADATA) return;
    const ms = v.currentTime * 1000;
    if (heldAt.current !== null) {
      if (v.paused && Math.abs(ms - heldAt.current) <= 20) return;
      heldAt.current = null;
    }
    setCurMs((cur) => (Math.abs(ms - cur) > 20 ? ms : cur));
  }, []);
  // A player that has just loaded starts where the playhead already is.
  const startAtPlayhead = useCallback(() => {
    const v = videoEl.current;
    if (!v) return;
    sendPlayer(v, curRef.current);
    atPlayhead.current = true;
  }, [sendPlayer]);
  const loadingSource = useCallback(() => {
    atPlayhead.current = false;
    setPlaying(false);
  }, []);
  // While the video plays, the playhead follows it on every animation frame. Paused, the player
  // moves only through seeks and its native controls, which report themselves (seeked, timeupdate);
  // a loop left running then would make the view draw a frame every 16 ms for nothing, and each
  // keystroke would wait for the next of them.
  useEffect(() => {
    if (!playing) return;
    let frame = 0;
    const tick = () => {
      followPlayer();
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [playing, followPlayer]);

  // During playback the list keeps the newly active cue in view.
  const firstActive = active.length > 0 ? active[0].id : null;
  useLayoutEffect(() => {
    const v = videoEl.current;
    if (firstActive !== null && firstActive !== lastFollowed.current && v && !v.paused) {
      list.current?.scrollToId(firstActive, 'nearest');
    }
    lastFollowed.current = firstActive;
  });

  // What the editing actions act on, as this render sees it.
  const target: EditTarget = {
    doc,
    curMs,
    selected: selectedCue,
    caretIn: (id) => (caret.current && caret.current.id === id ? caret.current.pos : undefined),
    video: () => videoEl.current,
    deselect: () => setSelectedId(null),
  };

  // Keyboard: renewed after every render so it acts on the current state. It listens before the
  // key's target, since a cue's text field keeps its keys' events to itself.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const tag = e.target instanceof Element ? e.target.tagName : null;
      const action = shortcutFor(
        { key: e.key, code: e.code, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, targetTag: tag },
        videoEl.current !== null,
      );
      if (!action) return;
      e.preventDefault();
      actionNamed(action).effect(target);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  if (!project) {
    return (
      <>
        <h1>자막 작업실</h1>
        <div className="card empty">
          <p>열린 프로젝트가 없습니다. 영상 불러오기에서 시작하세요.</p>
        </div>
      </>
    );
  }

  const video = project.video;
  const placeholder = !video
    ? '영상이 없는 프로젝트입니다 (자막 추출에서 영상을 열면 미리보기가 표시됩니다)'
    : previewProg
      ? `미리보기 영상 생성 중… ${Math.round(previewProg.pct ?? 0)}%`
      : '영상 불러오는 중…';

  const onVideoError = () => {
    setError('영상을 재생할 수 없습니다.');
    api.logMessage('error', 'player', `재생 실패: ${video?.path ?? ''}`).catch(ignore);
  };

  return (
    <div className="workshop">
      <div className="card row compact">
        <div>
          <b>{project.name}</b>
          <div className="muted">
            {video ? video.file_name : '영상 없음'} · 자막 {cues.length}개 {dirty ? '· 저장되지 않음' : ''}{' '}
            {note !== '' && <span className="ok">· {note}</span>}
          </div>
        </div>
        <div className="actions">
          <ActionButtons bar="project" target={target} />
        </div>
      </div>
      <div className="ws-grid">
        <div className="ws-left">
          <div className="player">
            {previewUrl ? (
              <video
                ref={videoEl}
                src={previewUrl}
                controls
                onError={onVideoError}
                onLoadStart={loadingSource}
                onLoadedMetadata={startAtPlayhead}
                onPlay={() => setPlaying(true)}
                onPause={() => setPlaying(false)}
                onEnded={() => setPlaying(false)}
                // A web view that throttles animation frames still reports the position here.
                onTimeUpdate={followPlayer}
                onSeeked={followPlayer}
              />
            ) : (
              <div className="player-empty">{placeholder}</div>
            )}
            <div className="overlay">
              {active.map((c) => {
                const lines = overlayLines(c, display);
                return (
                  <div key={c.id}>
                    <div className="ov-tr">{lines.large}</div>
                    {lines.small !== null && <div className="ov-src small">{lines.small}</div>}
                  </div>
                );
              })}
            </div>
          </div>
          <div className="actions tight">
            <select className="ws-display" value={display} onChange={(e) => setDisplay(e.target.value as DisplayMode)}>
              <option value="bilingual">이중 표시</option>
              <option value="source">원문</option>
              <option value="translation">번역</option>
            </select>
            <span className="muted time">{formatTime(curMs)}</span>
            <label>
              확대{' '}
              <input
                type="range"
                min={10}
                max={200}
                step={1}
                className="ws-zoom"
                value={zoom}
                onChange={(e) => setZoom(Number(e.target.value))}
              />
            </label>
            <ActionButtons bar="player" target={target} />
          </div>
          <Timeline
            cues={cues}
            durationMs={durationMs}
            curMs={curMs}
            selectedId={selectedId}
            zoom={zoom}
            onSeek={seek}
            onSelect={select}
            onChange={update}
          />
          <SearchCard
            search={search}
            setSearch={setSearch}
            matches={matches}
            curMs={readCur}
            onSelect={select}
            centreRow={centreRow}
            setNote={setNote}
          />
          <ExportCard project={project} setNote={setNote} />
        </div>
        <ScrollingCard frame="ws-right-frame" className="ws-right">
          {cues.length > 0 ? (
            <CueList
              ref={list}
              cues={shown}
              activeIds={activeIds}
              selectedId={selectedId}
              sourceTitle={project.source_language ? `${langName(project.source_language)} 원문` : '원문'}
              targetTitle={project.target_language ? `${langName(project.target_language)} 번역` : '번역'}
              onSelect={select}
              onUpdate={updateRow}
              onCaret={recordCaret}
            />
          ) : (
            <div className="empty">
              <p>자막이 없습니다.</p>
              <button onClick={() => setPage('extract')}>자막 추출로 이동</button>{' '}
              <button className="ghost" onClick={() => setPage('asr')}>
                AI 음성인식
              </button>
            </div>
          )}
        </ScrollingCard>
      </div>
    </div>
  );
}
