// What the recognition page derives from the model list: labels, option states, the engine it
// preselects, the request it sends and the summary of an alignment.
import type { Cue, ModelInfo, RunMeta } from '../../api';

export function japaneseLabel(value: string): string {
  switch (value) {
    case 'verified':
      return '일본어 검증됨';
    case 'claimed':
      return '일본어 지원(미검증)';
    case 'unverified':
      return '일본어 미확인';
    default:
      return '';
  }
}

export const isJapaneseOnly = (m: Pick<ModelInfo, 'languages'>) => m.languages.includes('일본어 전용');

export function engineSuffix(m: Pick<ModelInfo, 'enabled' | 'installed' | 'env_ready'>): string {
  if (!m.enabled) return ' (비활성: 미검증)';
  if (!m.installed) return ' (미설치)';
  if (!m.env_ready) return ' (환경 없음)';
  return '';
}

export const alignerLabel = (m: Pick<ModelInfo, 'name' | 'installed'>) => m.name + (m.installed ? '' : ' (미설치)');

// An option can be chosen only for a runnable model, and a Japanese-only one only for Japanese.
export const optionDisabled = (m: Pick<ModelInfo, 'runnable' | 'languages'>, language: string) =>
  !m.runnable || (language !== 'ja' && isJapaneseOnly(m));

export function engineStatus(m: Pick<ModelInfo, 'runnable' | 'enabled' | 'installed'>): string {
  if (m.runnable) return '사용 가능';
  if (!m.enabled) return '비활성 (미검증)';
  return m.installed ? '환경 없음' : '미설치';
}

// The engine a visit starts with: a choice already made stays; else the stored default when it can
// run; else the first runnable recognition model; else none ("").
export function chooseEngine(models: ModelInfo[], defaultEngine: string | null | undefined, current: string): string {
  if (current) return current;
  if (defaultEngine && models.some((m) => m.id === defaultEngine && m.runnable)) return defaultEngine;
  return models.find((m) => m.runnable && m.role === 'asr')?.id ?? '';
}

export function chooseAligner(models: ModelInfo[], current: string): string {
  if (current) return current;
  return models.find((m) => m.runnable && m.role === 'aligner')?.id ?? '';
}

export interface AudioStream {
  kind: string;
  index: number;
  codec: string;
  language: string | null;
  channels: number | null;
}

// "#1 aac jpn 2ch"; the option's value is the position among the audio streams.
export const audioTrackLabel = (s: AudioStream) => `#${s.index} ${s.codec} ${s.language ?? ''} ${s.channels ?? ''}ch`;

export interface AsrRequest {
  job_id: string;
  engine: string;
  device: 'cuda' | 'cpu';
  language: string;
  video_path: string;
  audio_ordinal: number;
}

export function asrRequest(
  kind: 'asr' | 'align',
  engine: string,
  device: 'cuda' | 'cpu',
  language: string,
  videoPath: string,
  audioOrdinal: number,
  now: number = Date.now(),
): AsrRequest {
  return { job_id: `${kind}-${now}`, engine, device, language, video_path: videoPath, audio_ordinal: audioOrdinal };
}

export interface AlignSummary {
  count: number;
  changed: number;
  mean: number;
  max: number;
  model: string;
}

// Start shifts by position against the cues sent; a shorter (or longer) answer counts its missing
// (or extra) cues as changed.
export function alignSummary(before: Cue[], after: Cue[], model: string): AlignSummary {
  const n = Math.min(before.length, after.length);
  const diffs: number[] = [];
  for (let i = 0; i < n; i++) diffs.push(Math.abs(after[i].start_ms - before[i].start_ms));
  return {
    count: after.length,
    changed: diffs.filter((d) => d > 0).length + Math.abs(after.length - before.length),
    mean: diffs.length ? diffs.reduce((a, b) => a + b, 0) / diffs.length : 0,
    max: diffs.length ? Math.max(...diffs) : 0,
    model,
  };
}

export const alignSummaryText = (s: AlignSummary) =>
  `정렬 결과 (${s.model}): ${s.count}개 자막 중 ${s.changed}개 시간 변경 · 평균 이동 ${Math.round(s.mean)}ms · 최대 ${Math.round(s.max)}ms`;

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// The three lines of the result card; a time or ratio the worker did not give reads "미측정".
export function runMetaLines(meta: RunMeta): { device: string; time: string; vram: string } {
  const device = `${meta.device ?? ''}${meta.gpu ? ` (${meta.gpu})` : ''}`;
  let time = '미측정';
  if (isNum(meta.total_s)) {
    const audio = isNum(meta.audio_s) ? `${meta.audio_s.toFixed(1)}초` : '미측정';
    const rtf = isNum(meta.audio_s) && meta.audio_s > 0 ? (meta.total_s / meta.audio_s).toFixed(3) : '미측정';
    time = `${meta.total_s.toFixed(1)}초 (오디오 ${audio}, RTF ${rtf})`;
  }
  const vram = isNum(meta.vram_peak_mb) ? `${Math.round(meta.vram_peak_mb)} MB (torch 할당 기준)` : '미측정';
  return { device, time, vram };
}
