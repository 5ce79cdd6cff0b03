// Records that the tests of several pages and of the app state build their cases from.
import type { Cue, ModelInfo, Project } from '../api';

export const cue = (
  id: number,
  start_ms: number,
  end_ms: number,
  text = '',
  translation: string | null = null,
  speaker: string | null = null,
): Cue => ({
  id,
  start_ms,
  end_ms,
  text,
  translation,
  speaker,
});

export const storedProject = (cues: Cue[] = [], name = '저장된 프로젝트'): Project => ({
  schema_version: 1,
  name,
  created_at_ms: 1,
  updated_at_ms: 2,
  video: null,
  source_language: 'ja',
  target_language: 'ko',
  cues,
});

// A model record: a runnable recognition model unless told otherwise.
export function model(id: string, over: Partial<ModelInfo> = {}): ModelInfo {
  return {
    id,
    name: id.toUpperCase(),
    repo: `org/${id}`,
    env: 'main',
    role: 'asr',
    size_mb: 1000,
    license: 'MIT',
    languages: '다국어',
    japanese: 'verified',
    gpu: true,
    cpu: '가능(느림)',
    vram_note: 'VRAM 약 2GB',
    vram_mb: 2048,
    diarization: false,
    timestamps: 'segment',
    enabled: true,
    note: '',
    installed: true,
    installed_mb: 1000,
    env_ready: true,
    runnable: true,
    fit: 'cpu_only',
    fit_note: '',
    recommended: false,
    ...over,
  };
}
