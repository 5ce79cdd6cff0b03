// A model record for tests: a runnable recognition model unless told otherwise.
import type { ModelInfo } from '../../api';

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
