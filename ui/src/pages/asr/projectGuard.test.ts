import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Project } from '../../api';

const logged: unknown[][] = [];
vi.mock('../../api', () => ({
  api: { logMessage: (...args: unknown[]) => (logged.push(args), Promise.resolve(null)) },
}));

const { applyToStartingProject, sameProject } = await import('./projectGuard');

const project = (name: string, created: number, cues = 0): Project => ({
  schema_version: 1,
  name,
  created_at_ms: created,
  updated_at_ms: created,
  video: null,
  source_language: null,
  target_language: null,
  cues: Array.from({ length: cues }, (_, i) => ({ id: i + 1, start_ms: i, end_ms: i + 1, text: 't', translation: null, speaker: null })),
});

beforeEach(() => {
  logged.length = 0;
});

describe('applyToStartingProject', () => {
  it('applies while the starting project is open, however much it was edited since', () => {
    const started = project('clip', 100);
    const edited = { ...started, cues: project('x', 1, 3).cues, updated_at_ms: 999, source_language: 'ja' };
    const apply = vi.fn();
    const tell = vi.fn();
    expect(applyToStartingProject(started, edited, '음성인식', apply, { tell, source: 'asr' })).toBe(true);
    expect(apply).toHaveBeenCalledOnce();
    expect(tell).not.toHaveBeenCalled();
    expect(logged).toEqual([]);
  });

  it.each([
    ['another project', project('other', 200)],
    ['a new project of the same name', project('clip', 101)],
    ['no project', null],
  ])('drops the result, tells the user and logs it when %s is open', (_, openNow) => {
    const apply = vi.fn();
    const tell = vi.fn();
    expect(applyToStartingProject(project('clip', 100), openNow, '정렬', apply, { tell, source: 'asr' })).toBe(false);
    expect(apply).not.toHaveBeenCalled();
    const text = '다른 프로젝트가 열려 있어 정렬 결과를 적용하지 않았습니다 (작업을 시작한 프로젝트: clip).';
    expect(tell).toHaveBeenCalledWith(text);
    expect(logged).toEqual([['warn', 'asr', text]]);
  });

  it('tells projects apart by creation time and name', () => {
    expect(sameProject(project('a', 1), project('a', 1, 5))).toBe(true);
    expect(sameProject(project('a', 1), project('b', 1))).toBe(false);
    expect(sameProject(null, null)).toBe(false);
  });
});
