// What the benchmark page derives: the request of a run, its range fields and the best values of
// the marked columns.
import type { BenchResult, Cue, ModelInfo } from '../../api';
import type { Device } from '../device';

export type { Device };

// One result among the others of a run (no separator between the two).
export const resultKey = (r: Pick<BenchResult, 'engine_id' | 'device'>) => r.engine_id + r.device;

// A range field: blank gives no value (the key is left out), a number its seconds, anything else
// null, which the backend reads as no value.
export function rangeValue(text: string): number | null | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

export interface BenchForm {
  videoPath: string;
  audioOrdinal: number;
  parallel: boolean;
  stripAnnotations: boolean;
  readingCer: boolean;
  start: string;
  end: string;
  reference: Cue[] | null;
  engines: string[];
  device: Device;
}

export function benchRequest(jobId: string, f: BenchForm): Record<string, unknown> {
  const req: Record<string, unknown> = {
    job_id: jobId,
    video_path: f.videoPath,
    audio_ordinal: f.audioOrdinal,
    language: 'ja',
    parallel: f.parallel,
    strip_annotations: f.stripAnnotations,
    reading_cer: f.readingCer,
  };
  const start = rangeValue(f.start);
  const end = rangeValue(f.end);
  if (start !== undefined) req.start_sec = start;
  if (end !== undefined) req.end_sec = end;
  if (f.reference) req.reference = f.reference;
  req.engines = f.engines.map((id) => ({ id, device: f.device }));
  return req;
}

export type MarkedField = 'cer' | 'cer_reading' | 'rtf_infer';

// The smallest value of the field among the successful results that have one.
export function bestValue(results: BenchResult[], field: MarkedField): number | null {
  let best: number | null = null;
  for (const r of results) {
    const v = r.ok ? r[field] : null;
    if (v !== null && v !== undefined && (best === null || v < best)) best = v;
  }
  return best;
}

// Every cell equal to the best is marked, ties included; a failed row never is.
export const isBest = (r: BenchResult, field: MarkedField, best: number | null) =>
  r.ok && best !== null && r[field] === best;

export const runnableAsr = (models: ModelInfo[]) => models.filter((m) => m.role === 'asr' && m.runnable);

export function modelStatus(m: Pick<ModelInfo, 'runnable' | 'installed' | 'env_ready'>): string {
  if (m.runnable) return '사용 가능';
  if (!m.installed) return '미설치';
  return m.env_ready ? '비활성' : '환경 없음';
}
