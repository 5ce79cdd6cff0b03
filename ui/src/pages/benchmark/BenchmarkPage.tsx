// The benchmark page: runs several recognition models on the same audio and compares their texts
// and measures. The page owns the run's settings, the job and the run shown; its cards draw them.
import { useEffect, useRef, useState } from 'react';
import { api, errorText, folderPrefix, type BenchRun, type BenchSummary, type Cue, type ModelInfo } from '../../api';
import { open, save } from '../../platform/shell';
import { useAppFrame, useDocument } from '../../state';
import { subtitleFilter } from '../../subtitleFormats';
import { useDevice } from '../device';
import { useJobProgress } from '../progress';
import { benchRequest, runnableAsr } from './bench';
import { HistoryCard } from './HistoryCard';
import { ResultCard, type ResultView } from './ResultCard';
import { INITIAL_RUN, RunCard, type RunSettings } from './RunCard';
import './benchmark.css';

const REFERENCE_FILTER = subtitleFilter('정답 자막');

export function BenchmarkPage() {
  const { project } = useDocument();
  const { setPage, setError } = useAppFrame();
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [device, setDevice] = useDevice();
  const [settings, setSettings] = useState<RunSettings>(INITIAL_RUN);
  const [view, setView] = useState<ResultView>('diff');
  const [hidden, setHidden] = useState<Set<string>>(new Set());
  const [fileRef, setFileRef] = useState<Cue[] | null>(null);
  const [job, setJob] = useState<string | null>(null);
  const [shown, setShown] = useState<BenchRun | null>(null);
  const [history, setHistory] = useState<BenchSummary[]>([]);
  const [shownFile, setShownFile] = useState<string | null>(null);
  const { prog, setProg, jobRef } = useJobProgress('bench-progress');
  jobRef.current = job;
  const mounted = useRef(true);

  const show = (e: unknown) => mounted.current && setError(errorText(e) ?? null);
  const readHistory = () =>
    api.listBenchmarks().then((list) => mounted.current && setHistory(list), () => {});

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
  const chosen = runnableAsr(models).filter((m) => settings.selection[m.id]);
  const projectCues = project?.cues.length ?? 0;
  const { refSource } = settings;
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
      audioOrdinal: settings.audioOrdinal,
      parallel: settings.parallel,
      stripAnnotations: settings.strip,
      readingCer: settings.readingCer,
      start: settings.start,
      end: settings.end,
      reference,
      engines: chosen.map((m) => m.id),
      device,
    });
    try {
      const run = await api.runBenchmark(req);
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
      // The reference usually lies beside the video.
      const path = await open({
        title: '정답 자막 불러오기',
        multiple: false,
        filters: REFERENCE_FILTER,
        defaultPath: folderPrefix(video?.path) || undefined,
      });
      if (typeof path !== 'string') return;
      const cues = await api.importSubtitle(path);
      if (!mounted.current) return;
      setFileRef(cues);
      setSettings((s) => ({ ...s, refSource: 'file' }));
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
      setShown(run);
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
        <RunCard
          video={video}
          projectCues={projectCues}
          models={models}
          chosen={chosen}
          settings={settings}
          setSettings={setSettings}
          fileRef={fileRef}
          device={device}
          setDevice={setDevice}
          running={running}
          prog={prog}
          onRun={runBenchmark}
          onCancel={() => job && api.cancelJob(job).catch(() => {})}
          onLoadReference={loadReference}
        />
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

      <HistoryCard history={history} shownFile={shownFile} onLoad={loadRun} />
    </div>
  );
}
