import { useEffect, useState } from 'react';
import './asr.css';
import { api, errorText, type Cue, type ModelInfo, type Project, type RunMeta } from '../../api';
import { useAppFrame, useDocument } from '../../state';
import {
  alignSummary,
  alignSummaryText,
  alignerLabel,
  asrRequest,
  audioTrackLabel,
  chooseAligner,
  chooseEngine,
  engineStatus,
  engineSuffix,
  japaneseLabel,
  optionDisabled,
  runMetaLines,
  type AlignSummary,
} from './engines';
import { applyToStartingProject } from './projectGuard';
import { useDevice } from '../device';
import { RunProgressSlot, useJobProgress } from '../progress';

const EMPTY_RESULT = '인식된 음성이 없습니다.';

export function AsrPage() {
  const { project, currentProject, setCues, setProjectLangs } = useDocument();
  const { setError, langs, setPage } = useAppFrame();
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [engine, setEngine] = useState('');
  const [aligner, setAligner] = useState('');
  const [device, setDevice] = useDevice();
  const [track, setTrack] = useState(0);
  const [language, setLanguage] = useState(project?.source_language || 'ja');
  const [job, setJob] = useState<string | null>(null);
  const [meta, setMeta] = useState<RunMeta | null>(null);
  const [summary, setSummary] = useState<AlignSummary | null>(null);

  useEffect(() => {
    let shown = true;
    const settings = api.getSettings().catch(() => null);
    api.listModels().then(
      async (list) => {
        const s = await settings;
        if (!shown) return;
        setModels(list);
        setEngine((current) => chooseEngine(list, s?.default_engine, current));
        setAligner((current) => chooseAligner(list, current));
      },
      (e) => shown && setError(errorText(e) ?? null),
    );
    return () => {
      shown = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Progress of this visit's running job only; other jobs share the event.
  const { prog, setProg, jobRef } = useJobProgress('asr-progress');

  const video = project?.video ?? null;
  const audio = video ? video.streams.filter((s) => s.kind === 'audio') : [];
  const engines = models.filter((m) => m.role === 'asr');
  const aligners = models.filter((m) => m.role === 'aligner');
  const selected = models.find((m) => m.id === engine);
  const selectedAligner = models.find((m) => m.id === aligner);
  const running = job !== null;

  const start = async (kind: 'asr' | 'align') => {
    const started: Project | null = project;
    if (!started?.video) return;
    const id = kind === 'asr' ? engine : aligner;
    const req = asrRequest(kind, id, device, language, started.video.path, track);
    const before: Cue[] = started.cues;
    jobRef.current = req.job_id;
    setJob(req.job_id);
    setProg({ job_id: req.job_id, msg: '시작', pct: null });
    setMeta(null);
    try {
      const result = kind === 'asr' ? await api.asrTranscribe(req) : await api.asrAlign(req, before);
      if (result.cues.length === 0) throw EMPTY_RESULT;
      const what = kind === 'asr' ? '음성인식' : '정렬';
      const applied = applyToStartingProject(started, currentProject(), what, () => setCues(result.cues), {
        tell: setError,
        source: 'asr',
      });
      if (!applied) return;
      setSummary(kind === 'align' ? alignSummary(before, result.cues, selectedAligner?.name ?? id) : null);
      setMeta(result.meta ?? {});
      if (kind === 'asr') {
        setProjectLangs({ source: language });
        setPage('translate');
      }
    } catch (e) {
      setError(errorText(e) ?? null);
    } finally {
      jobRef.current = null;
      setJob(null);
      setProg(null);
    }
  };

  const cancel = () => {
    if (job) api.cancelJob(job).catch(() => {});
  };

  const metaLines = meta ? runMetaLines(meta) : null;

  return (
    <div className="asr-page">
      <h1>
        AI 음성인식 <small>일본어 음성 → 자막</small>
      </h1>
      {project && video ? (
        <>
          <section className="card asr-card">
            <h2>{video.file_name}</h2>
            <div className="field">
              <label>오디오 트랙</label>
              <select value={track} onChange={(e) => setTrack(Number(e.target.value))}>
                {audio.map((s, i) => (
                  <option key={s.index} value={i}>
                    {audioTrackLabel(s)}
                  </option>
                ))}
              </select>
            </div>
            <div className="field">
              <label>엔진</label>
              <select className="asr-engine" value={engine} onChange={(e) => setEngine(e.target.value)}>
                {engines.map((m) => (
                  <option key={m.id} value={m.id} disabled={optionDisabled(m, language)}>
                    {m.name + engineSuffix(m)}
                  </option>
                ))}
              </select>
            </div>
            <div className="field">
              <label>음성 언어</label>
              <select className="asr-language" value={language} onChange={(e) => setLanguage(e.target.value)}>
                {langs.length === 0 ? (
                  <option value="ja">일본어</option>
                ) : (
                  langs.map((l) => (
                    <option key={l.code} value={l.code}>
                      {l.name}
                    </option>
                  ))
                )}
              </select>
              <span className="muted">
                일본어 전용 모델은 다른 언어에서 비활성화됩니다. 모델별 지원 언어는 모델 관리에서 확인하세요.
              </span>
            </div>
            <div className="field">
              <label>장치</label>
              <select className="asr-device" value={device} onChange={(e) => setDevice(e.target.value as 'cuda' | 'cpu')}>
                <option value="cuda">GPU (CUDA)</option>
                <option value="cpu">CPU</option>
              </select>
            </div>
            {selected && (
              <p className="muted engine-info">
                {japaneseLabel(selected.japanese)} · {selected.license} · {selected.vram_note} · 타임스탬프:{' '}
                {selected.timestamps}
                <br />
                {selected.note}
              </p>
            )}
            <div className="actions">
              <button disabled={running || !selected?.runnable} onClick={() => start('asr')}>
                음성인식 시작
              </button>
              {running && (
                <button className="ghost" onClick={cancel}>
                  취소
                </button>
              )}
            </div>
            <RunProgressSlot prog={running ? prog : null} />
          </section>

          <section className="card align-card">
            <h2>타임스탬프 정렬 (별도 단계)</h2>
            <p className="muted">
              현재 자막({project.cues.length}개)의 텍스트를 유지하고 시작/종료 시간만 단어 단위 정렬 결과로 보정합니다.
            </p>
            <div className="field">
              <label>정렬 모델</label>
              <select className="asr-aligner" value={aligner} onChange={(e) => setAligner(e.target.value)}>
                {aligners.map((m) => (
                  <option key={m.id} value={m.id} disabled={optionDisabled(m, language)}>
                    {alignerLabel(m)}
                  </option>
                ))}
              </select>
            </div>
            <div className="actions">
              <button
                disabled={running || project.cues.length === 0 || !selectedAligner?.runnable}
                onClick={() => start('align')}
              >
                정렬 실행
              </button>
            </div>
            {summary && <p className="muted small align-summary">{alignSummaryText(summary)}</p>}
          </section>

          {metaLines && (
            <section className="card result-card">
              <h2>실행 결과</h2>
              <dl>
                <dt>장치</dt>
                <dd>{metaLines.device}</dd>
                <dt>총 시간</dt>
                <dd>{metaLines.time}</dd>
                <dt>VRAM 피크</dt>
                <dd>{metaLines.vram}</dd>
              </dl>
            </section>
          )}
        </>
      ) : (
        <section className="card empty">
          <p>먼저 자막 추출 화면에서 영상을 열어주세요.</p>
          <button onClick={() => setPage('extract')}>영상 열기</button>
        </section>
      )}

      <section className="card engine-table">
        <h2>엔진 현황</h2>
        <table>
          <thead>
            <tr>
              <th>모델</th>
              <th>일본어</th>
              <th>상태</th>
            </tr>
          </thead>
          <tbody>
            {models.map((m) => (
              <tr key={m.id}>
                <td>{m.name}</td>
                <td>{japaneseLabel(m.japanese)}</td>
                <td className={m.runnable ? 'ok' : 'muted'}>{engineStatus(m)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
    </div>
  );
}
