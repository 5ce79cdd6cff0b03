// Labels and composed lines of the models page.
import type { EnvInfo, HardwareInfo, ModelInfo, ProgressPayload } from '../../api';
import { formatSize } from '../../format';

export const SEP = ' · ';

export const ROLE_LABEL: Record<string, string> = { asr: '음성인식', aligner: '타임스탬프 정렬', translator: '번역' };

export function japaneseTag(value: string): { label: string; cls: string } {
  switch (value) {
    case 'verified':
      return { label: '일본어 실행 검증됨', cls: 'ok' };
    case 'claimed':
      return { label: '일본어 지원(미검증)', cls: '' };
    case 'unverified':
      return { label: '일본어 미확인', cls: '' };
    default:
      return { label: '', cls: '' };
  }
}

// The fit chip; "disabled" (and anything unknown) has none.
export function fitChip(fit: string): { label: string; cls: string } | null {
  switch (fit) {
    case 'gpu_ok':
      return { label: 'GPU 적합', cls: 'chip ok' };
    case 'vram_short':
      return { label: 'VRAM 부족', cls: 'chip bad' };
    case 'cpu_only':
      return { label: 'CPU 전용', cls: 'chip' };
    default:
      return null;
  }
}

// Halves round up, as Math.round does for the non-negative numbers shown here.
const oneDecimal = (x: number) => (Math.round(x * 10) / 10).toFixed(1);

export const installTargets = (models: ModelInfo[]) => models.filter((m) => m.enabled && !m.installed);

export const targetsGb = (targets: ModelInfo[]) => oneDecimal(targets.reduce((a, m) => a + m.size_mb, 0) / 1024);

export function bulkLine(models: ModelInfo[]): string {
  const targets = installTargets(models);
  const installed = models.filter((m) => m.installed).length;
  return `설치됨 ${installed} / ${models.length}개 · 남은 설치 대상 ${targets.length}개 (약 ${targetsGb(targets)}GB) · 필요한 Python 환경도 자동 설치`;
}

export const bulkQuestion = (targets: ModelInfo[]) =>
  `설치되지 않은 모델 ${targets.length}개(약 ${targetsGb(targets)}GB)를 순서대로 모두 설치할까요?\n필요한 Python 환경도 함께 설치되며, 시간이 오래 걸립니다.`;

export const deleteQuestion = (m: Pick<ModelInfo, 'name' | 'installed_mb'>) =>
  `${m.name} 모델 파일(${m.installed_mb} MB)을 삭제할까요?`;

export function hardwareLine(hw: HardwareInfo | null): string {
  if (!hw) return '감지 중…';
  const ram = Math.round(hw.ram_gb ?? 0);
  const gpu = hw.gpu_name
    ? `${SEP}${hw.gpu_name}${SEP}VRAM ${Math.round((hw.vram_mb ?? 0) / 1024)}GB`
    : `${SEP}NVIDIA GPU 없음 (CUDA 불가, CPU로 실행)`;
  return `${hw.cpu_name}${SEP}RAM ${ram}GB${gpu}`;
}

export const sizeText = (m: Pick<ModelInfo, 'size_mb'>) => formatSize(m.size_mb * 1_048_576);

export const detailLine = (m: ModelInfo) =>
  [
    `GPU ${m.gpu ? '가능' : '불가'}`,
    `CPU ${m.cpu}`,
    m.vram_note,
    `환경 ${m.env_ready ? '준비됨' : `없음(envs/${m.env})`}`,
    m.enabled ? '활성' : '비활성(미검증)',
  ].join(SEP);

export function statusText(m: Pick<ModelInfo, 'installed' | 'installed_mb'>): string {
  if (m.installed) return `설치됨 (${m.installed_mb} MB)`;
  return m.installed_mb > 0 ? `불완전 (${m.installed_mb} MB)` : '미설치';
}

export const installLabel = (m: Pick<ModelInfo, 'installed' | 'installed_mb'>) =>
  !m.installed && m.installed_mb > 0 ? '이어받기' : '설치';

export const defaultEngineLabel = (m: ModelInfo) =>
  m.name + (m.installed ? '' : ' (미설치)') + (m.recommended ? `${SEP}추천` : '');

export const defaultEngineChoices = (models: ModelInfo[]) => models.filter((m) => m.role === 'asr' && m.enabled);

export const envLine = (e: EnvInfo) => `${e.note}${SEP}${e.python_hint}${SEP}약 ${e.approx_gb}GB`;

export type TaskEntry = 'pending' | ProgressPayload;

// What a task's progress bar shows: fill width in percent, whether it pulses, and its text.
export function taskBar(entry: TaskEntry): { width: number; indet: boolean; text: string } {
  if (entry === 'pending') return { width: 100, indet: true, text: '진행 중' };
  if (entry.pct === null || entry.pct === undefined) return { width: 100, indet: true, text: entry.msg };
  return { width: entry.pct, indet: false, text: entry.msg };
}
