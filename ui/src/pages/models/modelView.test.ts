import { describe, expect, it } from 'vitest';
import { model } from '../../testing/fixtures';
import {
  bulkLine,
  bulkQuestion,
  defaultEngineChoices,
  defaultEngineLabel,
  deleteQuestion,
  detailLine,
  envLine,
  fitChip,
  hardwareLine,
  installLabel,
  japaneseTag,
  sizeText,
  statusText,
  taskBar,
} from './modelView';

describe('bulk card', () => {
  it('counts 0 of 0 before the list arrives', () => {
    expect(bulkLine([])).toBe('설치됨 0 / 0개 · 남은 설치 대상 0개 (약 0.0GB) · 필요한 Python 환경도 자동 설치');
  });

  it('counts enabled missing models as targets, with their size in GB (halves up)', () => {
    const list = [
      model('a'),
      model('b', { installed: false, installed_mb: 0, size_mb: 1075 }),
      model('c', { installed: false, installed_mb: 300, size_mb: 1536 }),
      model('off', { enabled: false, installed: false, size_mb: 9999 }),
    ];
    // (1075 + 1536) / 1024 = 2.5498… → 2.5
    expect(bulkLine(list)).toBe('설치됨 1 / 4개 · 남은 설치 대상 2개 (약 2.5GB) · 필요한 Python 환경도 자동 설치');
    expect(bulkQuestion(list.slice(1, 3))).toBe(
      '설치되지 않은 모델 2개(약 2.5GB)를 순서대로 모두 설치할까요?\n필요한 Python 환경도 함께 설치되며, 시간이 오래 걸립니다.',
    );
    // 1.05 GB exactly rounds up
    expect(bulkLine([model('h', { installed: false, size_mb: 1075.2 })])).toContain('(약 1.1GB)');
  });
});

describe('hardware line', () => {
  it.each([
    [null, '감지 중…'],
    [{ cpu_name: 'Ryzen', ram_gb: 31.5, gpu_name: 'RTX 3060', vram_mb: 12288, cuda: true }, 'Ryzen · RAM 32GB · RTX 3060 · VRAM 12GB'],
    [{ cpu_name: 'Ryzen', ram_gb: 15.4, gpu_name: 'GPU', vram_mb: null, cuda: true }, 'Ryzen · RAM 15GB · GPU · VRAM 0GB'],
    [{ cpu_name: 'i5', ram_gb: 8, gpu_name: null, vram_mb: null, cuda: false }, 'i5 · RAM 8GB · NVIDIA GPU 없음 (CUDA 불가, CPU로 실행)'],
    [{ cpu_name: 'i5', ram_gb: 8, gpu_name: '', vram_mb: 4096, cuda: false }, 'i5 · RAM 8GB · NVIDIA GPU 없음 (CUDA 불가, CPU로 실행)'],
  ])('%j', (hw, text) => {
    expect(hardwareLine(hw)).toBe(text);
  });
});

describe('model card', () => {
  it.each([
    [{ installed: false, installed_mb: 0 }, '미설치', '설치'],
    [{ installed: false, installed_mb: 412 }, '불완전 (412 MB)', '이어받기'],
    [{ installed: true, installed_mb: 1500 }, '설치됨 (1500 MB)', '설치'],
  ])('%j reads %j with %j', (over, status, label) => {
    const m = model('m', over);
    expect(statusText(m)).toBe(status);
    expect(installLabel(m)).toBe(label);
  });

  it('composes the detail line and the size', () => {
    expect(detailLine(model('m', { env: 'qwen', env_ready: false, enabled: false, gpu: false }))).toBe(
      'GPU 불가 · CPU 가능(느림) · VRAM 약 2GB · 환경 없음(envs/qwen) · 비활성(미검증)',
    );
    expect(detailLine(model('m'))).toBe('GPU 가능 · CPU 가능(느림) · VRAM 약 2GB · 환경 준비됨 · 활성');
    expect(sizeText(model('m', { size_mb: 1536 }))).toBe('1.50 GB');
    expect(sizeText(model('m', { size_mb: 300 }))).toBe('300.0 MB');
  });

  it('labels tags and chips', () => {
    expect(japaneseTag('verified')).toEqual({ label: '일본어 실행 검증됨', cls: 'ok' });
    expect(japaneseTag('claimed')).toEqual({ label: '일본어 지원(미검증)', cls: '' });
    expect(fitChip('vram_short')).toEqual({ label: 'VRAM 부족', cls: 'chip bad' });
    expect(fitChip('gpu_ok')).toEqual({ label: 'GPU 적합', cls: 'chip ok' });
    expect(fitChip('cpu_only')).toEqual({ label: 'CPU 전용', cls: 'chip' });
    expect(fitChip('disabled')).toBeNull();
  });

  it('asks before deleting', () => {
    expect(deleteQuestion({ name: 'Whisper', installed_mb: 42 })).toBe('Whisper 모델 파일(42 MB)을 삭제할까요?');
  });
});

describe('default engine choices', () => {
  it('offers enabled recognition models, marking missing and recommended ones', () => {
    const list = [
      model('a', { name: 'A', recommended: true }),
      model('b', { name: 'B', installed: false }),
      model('off', { enabled: false }),
      model('al', { role: 'aligner' }),
    ];
    expect(defaultEngineChoices(list).map(defaultEngineLabel)).toEqual(['A · 추천', 'B (미설치)']);
  });
});

describe('task bar and environment line', () => {
  it.each([
    ['pending', { width: 100, indet: true, text: '진행 중' }],
    [{ job_id: 'dl-a', msg: '다운로드 시작: org/a', pct: null }, { width: 100, indet: true, text: '다운로드 시작: org/a' }],
    [{ job_id: 'dl-a', msg: '10 / 100 MB', pct: 10 }, { width: 10, indet: false, text: '10 / 100 MB' }],
  ] as const)('%j', (entry, bar) => {
    expect(taskBar(entry)).toEqual(bar);
  });

  it('prints the size as it arrives', () => {
    expect(envLine({ id: 'main', name: 'n', ready: true, note: '노트', python_hint: '힌트', approx_gb: 6.5 })).toBe('노트 · 힌트 · 약 6.5GB');
    expect(envLine({ id: 'nemo', name: 'n', ready: true, note: 'x', python_hint: 'y', approx_gb: 7 })).toBe('x · y · 약 7GB');
  });
});
