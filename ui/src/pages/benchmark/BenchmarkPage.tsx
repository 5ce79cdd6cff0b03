import { useEffect, useRef, useState, type ReactNode } from 'react';
import { api, errorText, type Cue, type ModelInfo } from '../../api';
import { formatTime } from '../../format';
import { open, save } from '../../platform/shell';
import { useApp } from '../../state';
import { useDevice } from '../device';
import { RunProgress, useJobProgress } from '../progress';
import {
  benchRequest,
  bestValue,
  isBest,
  modelStatus,
  resultKey,
  runnableAsr,
  type BenchResult,
  type BenchRun,
  type BenchSummary,
  type Device,
  type MarkedField,
} from './bench';
import { BenchDiffView } from './BenchDiffView';
import { formatMetric, NOT_MEASURED } from './metrics';
import './benchmark.css';

type RefSource = 'none' | 'project' | 'file';

const REFERENCE_FILTER = [{ name: '정답 자막', extensions: ['srt', 'ass', 'ssa', 'vtt'] }];

const percent = (v: number | null, decimals: number): ReactNode =>
  v === null || v === undefined ? NOT_MEASURED : `${(v * 100).toFixed(decimals)}%`;

export function BenchmarkPage() {
  const { project, setPage, setError } = useApp();
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [selection, setSelection] = useState<Record<string, boolean>>({});
  const [device, setDevice] = useDevice();
  const [parallel, setParallel] = useState(false);
  const [view, setView] = useState<'diff' | 'raw'>('diff');
  const [hidden, setHidden] = useState<Set<string>>(new Set());
  const [strip, setStrip] = useState(true);
  const [readingCer, setReadingCer] = useState(true);
  const [start, setStart] = useState('');
  const [end, setEnd] = useState('');
  const [refSource, setRefSource] = useState<RefSource>('none');
  const [fileRef, setFileRef] = useState<Cue[] | null>(null);
  const [audioOrdinal, setAudioOrdinal] = useState(0);
  const [job, setJob] = useState<string | null>(null);
  const [shown, setShown] = useState<BenchRun | null>(null);
  const [history, setHistory] = useState<BenchSummary[]>([]);
  const [shownFile, setShownFile] = useState<string | null>(null);
  const { prog, setProg, jobRef } = useJobProgress('bench-progress');
  jobRef.current = job;
  const mounted = useRef(true);

  const show = (e: unknown) => mounted.current && setError(errorText(e) ?? null);
  const readHistory = () =>
    api.listBenchmarks().then((list) => mounted.current && setHistory(list as BenchSummary[]), () => {});

  useEffect(() => {
    mounted.current = true;
    api.listModels().then((list) => mounted.current && setModels(list), show);
    readHistory();
    return () => {
      mounted.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const video = project?.video ?? null;
  const tracks = video ? video.streams.filter((s) => s.kind === 'audio') : [];
  const asr = models.filter((m) => m.role === 'asr');
  const runnable = runnableAsr(models);
  const chosen = runnable.filter((m) => selection[m.id]);
  const projectCues = project?.cues.length ?? 0;
  const reference = refSource === 'project' ? (project?.cues ?? null) : refSource === 'file' ? fileRef : null;
  const running = job !== null;

  const runBenchmark = async () => {
    if (!video) return;
    const id = `bench-${Date.now()}`;
    jobRef.current = id;
    setJob(id);
    setProg({ job_id: id, msg: '준비 중', pct: 0 });
    setShown(null);
    setShownFile(null);
    const req = benchRequest(id, {
      videoPath: video.path,
      audioOrdinal,
      parallel,
      stripAnnotations: strip,
      readingCer,
      start,
      end,
      reference,
      engines: chosen.map((m) => m.id),
      device,
    });
    try {
      const run = (await api.runBenchmark(req)) as BenchRun;
      if (!mounted.current) return;
      setShown(run);
      setShownFile(null);
      readHistory();
    } catch (e) {
      show(e);
    } finally {
      if (mounted.current) {
        jobRef.current = null;
        setJob(null);
        setProg(null);
      }
    }
  };

  const loadReference = async () => {
    try {
      const path = await open({ title: '정답 자막 불러오기', multiple: false, filters: REFERENCE_FILTER });
      if (typeof path !== 'string') return;
      const cues = await api.importSubtitle(path);
      if (!mounted.current) return;
      setFileRef(cues);
      setRefSource('file');
    } catch (e) {
      show(e);
    }
  };

  const exportRun = async (ext: 'json' | 'csv') => {
    if (!shown) return;
    const run = shown;
    try {
      const path = await save({
        title: '벤치마크 결과 내보내기',
        defaultPath: `benchmark_${run.created_at_ms}.${ext}`,
        filters: [{ name: ext.toUpperCase(), extensions: [ext] }],
      });
      if (path) await api.exportBenchmark(path, run);
    } catch (e) {
      show(e);
    }
  };

  const loadRun = (file: string) =>
    api.loadBenchmark(file).then((run) => {
      if (!mounted.current) return;
      setShown(run as BenchRun);
      setShownFile(file);
    }, show);

  const toggleHidden = (key: string) =>
    setHidden((h) => {
      const next = new Set(h);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  return (
    <div className="bench-page">
      <h1>
        ASR 벤치마크 <small>동일 오디오로 모델 비교</small>
      </h1>

      {video ? (
        <section className="card">
          <h2>{video.file_name}</h2>
          <div className="field">
            <label>오디오 트랙</label>
            <select value={audioOrdinal} onChange={(e) => setAudioOrdinal(Number(e.target.value))}>
              {tracks.map((s, i) => (
                <option key={i} value={i}>
                  #{s.index} {s.codec} {s.language ?? ''}
                </option>
              ))}
            </select>
          </div>
          <div className="field">
            <label>구간(초)</label>
            <input className="bench-range" placeholder="시작" value={start} onChange={(e) => setStart(e.target.value)} />
            <input className="bench-range" placeholder="끝" value={end} onChange={(e) => setEnd(e.target.value)} />
            <span className="muted">비우면 전체 · 모든 모델이 동일한 구간/WAV를 사용합니다</span>
          </div>
          <div className="field">
            <label>장치</label>
            <select className="bench-device" value={device} onChange={(e) => setDevice(e.target.value as Device)}>
              <option value="cuda">GPU (CUDA)</option>
              <option value="cpu">CPU</option>
            </select>
            <select value={parallel ? 'p' : 's'} onChange={(e) => setParallel(e.target.value === 'p')}>
              <option value="s">순차 실행 (정확한 측정)</option>
              <option value="p">동시 실행 (시간/VRAM 측정이 서로 간섭)</option>
            </select>
          </div>
          <div className="field">
            <label>정답 자막</label>
            <select value={refSource} onChange={(e) => setRefSource(e.target.value as RefSource)}>
              <option value="none">없음 (CER/WER/타임스탬프 미측정)</option>
              <option value="project" disabled={projectCues === 0}>
                현재 프로젝트 자막 ({projectCues}개)
              </option>
              <option value="file" disabled={fileRef === null}>
                불러온 파일{fileRef ? ` (${fileRef.length}개)` : ''}
              </option>
            </select>
            <button className="ghost" onClick={loadReference}>
              파일 불러오기
            </button>
          </div>
          <div className="field">
            <label>정답 전처리</label>
            <label className="muted">
              <input type="checkbox" checked={strip} onChange={(e) => setStrip(e.target.checked)} /> 괄호 주석 제거 —
              （山根）(ため息) 같은 화자·소리 설명
            </label>
            <label className="muted">
              <input type="checkbox" checked={readingCer} onChange={(e) => setReadingCer(e.target.checked)} /> 읽기(가나)
              기준 CER 추가 — 全て/すべて 같은 표기 차이 무시
            </label>
          </div>
          <div className="bench-models-head">
            <h2>비교할 모델</h2>
            <button
              className="ghost"
              disabled={runnable.length === 0 || chosen.length === runnable.length}
              onClick={() => setSelection(Object.fromEntries(runnable.map((m) => [m.id, true])))}
            >
              전체 선택
            </button>
            <button className="ghost" disabled={chosen.length === 0} onClick={() => setSelection({})}>
              전체 해제
            </button>
            <span className="muted small">선택 가능한 모델 {runnable.length}개 (설치·환경 준비 완료 항목)</span>
          </div>
          <table>
            <tbody>
              {asr.map((m) => (
                <tr key={m.id}>
                  <td className="bench-check">
                    <input
                      type="checkbox"
                      disabled={!m.runnable}
                      checked={m.runnable && !!selection[m.id]}
                      onChange={(e) => setSelection((s) => ({ ...s, [m.id]: e.target.checked }))}
                    />
                  </td>
                  <td>{m.name}</td>
                  <td className="muted">{m.diarization ? '화자 분리' : ''}</td>
                  <td className={m.runnable ? 'ok' : 'muted'}>{modelStatus(m)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="actions bench-actions">
            <button disabled={running || chosen.length === 0} onClick={runBenchmark}>
              벤치마크 실행 ({chosen.length}개)
            </button>
            {running && (
              <button className="ghost" onClick={() => job && api.cancelJob(job).catch(() => {})}>
                취소
              </button>
            )}
          </div>
          {running && prog && <RunProgress prog={prog} />}
        </section>
      ) : (
        <div className="card empty">
          <p>비교할 영상을 먼저 열어주세요.</p>
          <button onClick={() => setPage('extract')}>영상 열기</button>
        </div>
      )}

      {shown && (
        <ResultCard
          run={shown}
          view={view}
          setView={setView}
          hidden={hidden}
          toggleHidden={toggleHidden}
          exportRun={exportRun}
        />
      )}

      <section className="card">
        <h2>이전 벤치마크</h2>
        {history.length === 0 ? (
          <p className="muted">기록이 없습니다.</p>
        ) : (
          <table>
            <tbody>
              {history.slice(0, 10).map((h) => (
                <tr key={h.file}>
                  <td>{new Date(h.created_at_ms).toLocaleString()}</td>
                  <td>{h.video_name}</td>
                  <td className="muted">{h.engines.join(', ')}</td>
                  <td>
                    <button className="ghost" onClick={() => loadRun(h.file)}>
                      {h.file === shownFile ? '표시 중' : '불러오기'}
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
    </div>
  );
}

function ResultCard(props: {
  run: BenchRun;
  view: 'diff' | 'raw';
  setView: (v: 'diff' | 'raw') => void;
  hidden: Set<string>;
  toggleHidden: (key: string) => void;
  exportRun: (ext: 'json' | 'csv') => void;
}) {
  const { run, view, setView, hidden, toggleHidden, exportRun } = props;
  const hasRef = run.reference !== null && run.reference !== undefined;
  const okResults = run.results.filter((r) => r.ok);
  const best = (f: MarkedField) => bestValue(run.results, f);
  const bests = { cer: best('cer'), cer_reading: best('cer_reading'), rtf_infer: best('rtf_infer') };
  const mark = (r: BenchResult, f: MarkedField) => (isBest(r, f, bests[f]) ? 'ok' : undefined);

  return (
    <section className="card">
      <div className="bench-result-head">
        <h2>
          결과 · {run.video_name} · {formatTime((run.start_sec ?? 0) * 1000)}부터
          {run.end_sec !== null && run.end_sec !== undefined ? ` ${formatTime(run.end_sec * 1000)}까지` : ''}
          {run.parallel ? ' · 동시 실행(측정값 간섭 가능)' : ''}
        </h2>
        <div className="actions">
          <button className="ghost" onClick={() => exportRun('json')}>
            JSON
          </button>
          <button className="ghost" onClick={() => exportRun('csv')}>
            CSV
          </button>
        </div>
      </div>
      <div className="bench-scroll">
        <table className="bench">
          <thead>
            <tr>
              <th>모델</th>
              <th className="wrap">장치</th>
              <th>CER</th>
              <th>읽기 CER‡</th>
              <th>WER*</th>
              <th>총 시간</th>
              <th>RTF(추론)</th>
              <th>RTF(전체)</th>
              <th>VRAM 피크†</th>
              <th>RAM 피크</th>
              <th className="wrap">타임스탬프 오차</th>
              <th>화자</th>
              <th>세그먼트</th>
            </tr>
          </thead>
          <tbody>
            {run.results.map((r, i) => (
              <tr key={i} className={r.ok ? undefined : 'failed'}>
                <td>
                  <b>{r.engine_name}</b>
                  {!r.ok && <div className="bad">{r.error}</div>}
                </td>
                <td className="wrap">
                  {r.device}
                  {r.gpu ? <div className="muted small">{r.gpu}</div> : null}
                  {r.cpu && r.device === 'cpu' ? <div className="muted small">{r.cpu}</div> : null}
                </td>
                <td className={mark(r, 'cer')}>{r.ok ? percent(r.cer, 2) : NOT_MEASURED}</td>
                <td className={mark(r, 'cer_reading')}>{r.ok ? percent(r.cer_reading, 2) : NOT_MEASURED}</td>
                <td>{r.ok ? percent(r.wer, 1) : NOT_MEASURED}</td>
                <td>{r.ok ? formatMetric(r.wall_s, 1, 's') : NOT_MEASURED}</td>
                <td className={mark(r, 'rtf_infer')}>{r.ok ? formatMetric(r.rtf_infer, 3, '') : NOT_MEASURED}</td>
                <td>{r.ok ? formatMetric(r.rtf_total, 3, '') : NOT_MEASURED}</td>
                <td>{r.ok ? formatMetric(r.vram_peak_mb, 0, ' MB') : NOT_MEASURED}</td>
                <td>{r.ok ? formatMetric(r.ram_peak_mb, 0, ' MB') : NOT_MEASURED}</td>
                <td className="wrap">
                  {r.ok && r.ts_start_mae_ms !== null && r.ts_start_mae_ms !== undefined
                    ? `시작 ${r.ts_start_mae_ms.toFixed(0)}ms / 종료 ${(r.ts_end_mae_ms ?? 0).toFixed(0)}ms (${r.ts_matched}개)`
                    : NOT_MEASURED}
                  <div className="muted small">{r.timestamps_kind}</div>
                </td>
                <td>
                  {r.diarization_supported ? (
                    r.ok ? (
                      `${r.speakers}명`
                    ) : (
                      NOT_MEASURED
                    )
                  ) : (
                    <span className="muted">미지원</span>
                  )}
                </td>
                <td>{r.ok ? r.cues.length : NOT_MEASURED}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {run.reading_error && <p className="bad small">읽기 CER 계산 실패: {run.reading_error}</p>}
      <p className="muted small">
        ‡ 읽기 CER: 한자·가나 표기를 히라가나 읽기로 바꿔(pykakasi, 문맥 무시 변환이라 일부 오변환 가능) 비교한
        값입니다. CER은 {run.strip_annotations ? '정답의 괄호 주석을 제거한 뒤 ' : ''}구두점·공백을 제외하고
        계산합니다.
      </p>
      <p className="muted small">
        * WER는 공백 기준 토큰 오류율로, 공백이 없는 일본어에서는 문장 단위 지표에 가까워 CER이 유효합니다. † VRAM은
        PyTorch 할당 기준 피크이며 CUDA 컨텍스트·비 PyTorch 메모리는 포함하지 않습니다. 측정할 수 없는 항목은 추정하지
        않고 "미측정"으로 표시합니다.
      </p>
      <h2>
        인식 결과 비교
        <span className="bench-view">
          <button className={view === 'diff' ? 'ghost on' : 'ghost'} disabled={!hasRef} onClick={() => setView('diff')}>
            차이 보기
          </button>
          <button className={view === 'raw' ? 'ghost on' : 'ghost'} onClick={() => setView('raw')}>
            원문 나열
          </button>
        </span>
      </h2>
      <div className="bench-chips">
        <span className="muted small">표시 모델:</span>
        {okResults.map((r) => {
          const key = resultKey(r);
          const off = hidden.has(key);
          return (
            <label key={key} className={off ? 'chip off' : 'chip'} style={{ opacity: off ? 0.45 : 1 }}>
              <input type="checkbox" checked={!off} onChange={() => toggleHidden(key)} />
              {r.engine_name}
            </label>
          );
        })}
      </div>
      {hasRef && view === 'diff' ? (
        <BenchDiffView run={run} hidden={hidden} />
      ) : (
        <div className="cmp">
          {hasRef && (
            <div className="cmp-col">
              <h3>정답 자막</h3>
              {run.reference!.map((c, i) => (
                <div className="cmp-line" key={i}>
                  <span className="muted small">{formatTime(c.start_ms)}</span> {c.text}
                </div>
              ))}
            </div>
          )}
          {okResults
            .filter((r) => !hidden.has(resultKey(r)))
            .map((r) => (
              <div className="cmp-col" key={resultKey(r)}>
                <h3>{r.engine_name}</h3>
                {r.cues.map((c, i) => (
                  <div className="cmp-line" key={i}>
                    <span className="muted small">
                      {formatTime(c.start_ms)}
                      {c.speaker ? ` [${c.speaker}]` : ''}
                    </span>{' '}
                    {c.text}
                  </div>
                ))}
              </div>
            ))}
        </div>
      )}
    </section>
  );
}
