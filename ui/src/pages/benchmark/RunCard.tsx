// The card that sets up and starts a run: the audio track, the range, the device, the reference
// subtitle and its clean-up, and the models to compare. The settings live in the page.
import type { Cue, ModelInfo, ProgressPayload, VideoInfo } from '../../api';
import type { Device } from '../device';
import { RunProgress } from '../progress';
import { modelStatus, runnableAsr } from './bench';

export type RefSource = 'none' | 'project' | 'file';

export interface RunSettings {
  audioOrdinal: number;
  start: string;
  end: string;
  parallel: boolean;
  strip: boolean;
  readingCer: boolean;
  refSource: RefSource;
  // Model id -> chosen.
  selection: Record<string, boolean>;
}

export const INITIAL_RUN: RunSettings = {
  audioOrdinal: 0,
  start: '',
  end: '',
  parallel: false,
  strip: true,
  readingCer: true,
  refSource: 'none',
  selection: {},
};

interface RunCardProps {
  video: VideoInfo;
  projectCues: number;
  models: ModelInfo[];
  chosen: ModelInfo[];
  settings: RunSettings;
  setSettings: (update: (prev: RunSettings) => RunSettings) => void;
  fileRef: Cue[] | null;
  device: Device;
  setDevice: (device: Device) => void;
  running: boolean;
  prog: ProgressPayload | null;
  onRun: () => void;
  onCancel: () => void;
  onLoadReference: () => void;
}

export function RunCard(props: RunCardProps) {
  const { video, projectCues, models, chosen, settings, setSettings, fileRef, device, setDevice, running, prog } = props;
  const { onRun, onCancel, onLoadReference } = props;
  const set = <K extends keyof RunSettings>(key: K, value: RunSettings[K]) => setSettings((s) => ({ ...s, [key]: value }));
  const choose = (id: string, on: boolean) => setSettings((s) => ({ ...s, selection: { ...s.selection, [id]: on } }));
  const tracks = video.streams.filter((s) => s.kind === 'audio');
  const asr = models.filter((m) => m.role === 'asr');
  const runnable = runnableAsr(models);

  return (
    <section className="card">
      <h2>{video.file_name}</h2>
      <div className="field">
        <label>오디오 트랙</label>
        <select value={settings.audioOrdinal} onChange={(e) => set('audioOrdinal', Number(e.target.value))}>
          {tracks.map((s, i) => (
            <option key={i} value={i}>
              #{s.index} {s.codec} {s.language ?? ''}
            </option>
          ))}
        </select>
      </div>
      <div className="field">
        <label>구간(초)</label>
        <input className="bench-range" placeholder="시작" value={settings.start} onChange={(e) => set('start', e.target.value)} />
        <input className="bench-range" placeholder="끝" value={settings.end} onChange={(e) => set('end', e.target.value)} />
        <span className="muted">비우면 전체 · 모든 모델이 동일한 구간/WAV를 사용합니다</span>
      </div>
      <div className="field">
        <label>장치</label>
        <select className="bench-device" value={device} onChange={(e) => setDevice(e.target.value as Device)}>
          <option value="cuda">GPU (CUDA)</option>
          <option value="cpu">CPU</option>
        </select>
        <select value={settings.parallel ? 'p' : 's'} onChange={(e) => set('parallel', e.target.value === 'p')}>
          <option value="s">순차 실행 (정확한 측정)</option>
          <option value="p">동시 실행 (시간/VRAM 측정이 서로 간섭)</option>
        </select>
      </div>
      <div className="field">
        <label>정답 자막</label>
        <select value={settings.refSource} onChange={(e) => set('refSource', e.target.value as RefSource)}>
          <option value="none">없음 (CER/WER/타임스탬프 미측정)</option>
          <option value="project" disabled={projectCues === 0}>
            현재 프로젝트 자막 ({projectCues}개)
          </option>
          <option value="file" disabled={fileRef === null}>
            불러온 파일{fileRef ? ` (${fileRef.length}개)` : ''}
          </option>
        </select>
        <button className="ghost" onClick={onLoadReference}>
          파일 불러오기
        </button>
      </div>
      <div className="field">
        <label>정답 전처리</label>
        <label className="muted">
          <input type="checkbox" checked={settings.strip} onChange={(e) => set('strip', e.target.checked)} /> 괄호 주석 제거 —
          （山根）(ため息) 같은 화자·소리 설명
        </label>
        <label className="muted">
          <input type="checkbox" checked={settings.readingCer} onChange={(e) => set('readingCer', e.target.checked)} /> 읽기(가나)
          기준 CER 추가 — 全て/すべて 같은 표기 차이 무시
        </label>
      </div>
      <div className="bench-models-head">
        <h2>비교할 모델</h2>
        <button
          className="ghost"
          disabled={runnable.length === 0 || chosen.length === runnable.length}
          onClick={() => set('selection', Object.fromEntries(runnable.map((m) => [m.id, true])))}
        >
          전체 선택
        </button>
        <button className="ghost" disabled={chosen.length === 0} onClick={() => set('selection', {})}>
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
                  checked={m.runnable && !!settings.selection[m.id]}
                  onChange={(e) => choose(m.id, e.target.checked)}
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
        <button disabled={running || chosen.length === 0} onClick={onRun}>
          벤치마크 실행 ({chosen.length}개)
        </button>
        {running && (
          <button className="ghost" onClick={onCancel}>
            취소
          </button>
        )}
      </div>
      {running && prog && <RunProgress prog={prog} />}
    </section>
  );
}
