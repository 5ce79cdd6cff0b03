// The last card of the workshop: export the cues as a subtitle file, or burn them into a copy
// of the video with progress and cancel.
import { useEffect, useRef, useState } from 'react';
import { api, errorText, listenPayload, type ContentMode, type ProgressPayload, type Project } from '../../api';
import { save } from '../../platform/shell';
import { useAppFrame } from '../../state';
import { WRITTEN_FORMATS } from '../../subtitleFormats';
import { ProgressBar } from '../progress';
import { burnDefaultPath, burnNote, exportDefaultPath, type ExportFormat } from './workshopLogic';

interface BurnJob {
  job: string;
  prog: ProgressPayload;
}

interface ExportCardProps {
  project: Project;
  setNote: (note: string) => void;
}

const ignore = () => {};

export function ExportCard({ project, setNote }: ExportCardProps) {
  const { run, setError } = useAppFrame();
  const [format, setFormat] = useState<ExportFormat>('srt');
  const [mode, setMode] = useState<ContentMode>('translation');
  const [burn, setBurn] = useState<BurnJob | null>(null);
  // A burn-in that ends after the page was left shows its failure but not its success note.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const hasCues = project.cues.length > 0;
  const video = project.video;

  const exportFile = async () => {
    const path = await save({
      title: '자막 파일 내보내기',
      defaultPath: exportDefaultPath(video?.path, project.name, format),
      filters: [{ name: format.toUpperCase(), extensions: [format] }],
    });
    if (typeof path !== 'string') return;
    await run('내보내는 중', () => api.exportSubtitle(path, project.cues, mode));
  };

  const burnIn = async () => {
    if (!video) return;
    const output = await save({
      title: '자막 영상 합성',
      defaultPath: burnDefaultPath(video.path, project.name),
      filters: [
        { name: 'MP4', extensions: ['mp4'] },
        { name: 'MKV', extensions: ['mkv'] },
      ],
    });
    if (typeof output !== 'string') return;
    const job = `burn-${Date.now()}`;
    const cues = project.cues;
    setBurn(() => ({ job, prog: { job_id: job, msg: '시작', pct: 0 } }));
    const subscription = listenPayload<ProgressPayload>('burn-progress', (p) => {
      if (p.job_id === job) setBurn((b) => (b && b.job === job ? { job, prog: p } : b));
    });
    // The subscription is in place before the job starts, so no early progress is missed.
    await subscription.catch(ignore);
    try {
      await api.burnSubtitles(job, video.path, cues, mode, output);
      if (shown.current) setNote('자막 합성이 완료되었습니다.');
    } catch (e) {
      setError(errorText(e) ?? null);
    } finally {
      await subscription.then((stop) => stop(), ignore);
      setBurn((b) => (b && b.job === job ? null : b));
    }
  };

  const pct = burn?.prog.pct ?? 0;
  return (
    <section className="card">
      <h2>내보내기 / 영상 합성</h2>
      <div className="actions tight">
        <select className="export-mode" value={mode} onChange={(e) => setMode(e.target.value as ContentMode)}>
          <option value="source">원문</option>
          <option value="translation">번역</option>
          <option value="bilingual">이중(번역+원문)</option>
        </select>
        <select className="export-format" value={format} onChange={(e) => setFormat(e.target.value as ExportFormat)}>
          {WRITTEN_FORMATS.map((f) => (
            <option key={f.ext} value={f.ext}>
              {f.written.label}
            </option>
          ))}
        </select>
        <button disabled={!hasCues} onClick={() => void exportFile()}>
          자막 파일 내보내기
        </button>
        <button className="ghost" disabled={!hasCues || !video || burn !== null} onClick={() => void burnIn()}>
          자막 영상 합성 (MP4/MKV)
        </button>
        {burn && (
          <button className="ghost" onClick={() => void api.cancelJob(burn.job).catch(ignore)}>
            취소
          </button>
        )}
      </div>
      {burn && (
        <ProgressBar width={pct} text={`${burn.prog.msg} ${Math.round(pct)}%`} />
      )}
      <p className="muted">{burnNote(mode)}</p>
    </section>
  );
}
