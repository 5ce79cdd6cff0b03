import { describe, expect, it } from 'vitest';
import type { Cue } from '../../api';
import {
  alignSummary,
  alignSummaryText,
  alignerLabel,
  asrRequest,
  audioTrackLabel,
  chooseAligner,
  chooseEngine,
  engineStatus,
  engineSuffix,
  japaneseLabel,
  optionDisabled,
  runMetaLines,
} from './engines';
import { model } from '../../testing/fixtures';

const notInstalled = { installed: false, installed_mb: 0, runnable: false };

describe('chooseEngine', () => {
  const list = [
    model('aligner', { role: 'aligner' }),
    model('off', { enabled: false, runnable: false }),
    model('first'),
    model('second'),
    model('missing', notInstalled),
  ];

  it.each([
    ['the stored default when it can run', 'second', '', 'second'],
    ['the first runnable model when the default cannot run', 'missing', '', 'first'],
    ['the first runnable model when the default is unknown', 'gone', '', 'first'],
    ['the first runnable model without a default', null, '', 'first'],
    ['the choice already made', 'second', 'missing', 'missing'],
  ])('%s', (_, stored, current, expected) => {
    expect(chooseEngine(list, stored, current)).toBe(expected);
  });

  it('selects none when no recognition model can run', () => {
    expect(chooseEngine([model('a', notInstalled), model('b', { role: 'aligner' })], 'a', '')).toBe('');
    expect(chooseEngine([], null, '')).toBe('');
  });

  it('takes the first runnable aligner unless one was chosen', () => {
    const l = [model('x'), model('al1', { role: 'aligner', ...notInstalled }), model('al2', { role: 'aligner' })];
    expect(chooseAligner(l, '')).toBe('al2');
    expect(chooseAligner(l, 'al1')).toBe('al1');
    expect(chooseAligner([model('x')], '')).toBe('');
  });
});

describe('option labels and states', () => {
  it.each([
    [{}, '', '사용 가능'],
    [{ env_ready: false, runnable: false }, ' (환경 없음)', '환경 없음'],
    [{ installed: false, runnable: false }, ' (미설치)', '미설치'],
    [{ installed: false, env_ready: false, runnable: false }, ' (미설치)', '미설치'],
    [{ enabled: false, runnable: false }, ' (비활성: 미검증)', '비활성 (미검증)'],
    [{ enabled: false, installed: false, runnable: false }, ' (비활성: 미검증)', '비활성 (미검증)'],
  ])('%j: suffix %j, status %j', (over, suffix, status) => {
    const m = model('m', over);
    expect(engineSuffix(m)).toBe(suffix);
    expect(engineStatus(m)).toBe(status);
  });

  it('disables models that cannot run, and Japanese-only ones for other languages', () => {
    const jaOnly = model('k', { languages: '일본어 전용' });
    expect(optionDisabled(jaOnly, 'ja')).toBe(false);
    expect(optionDisabled(jaOnly, 'en')).toBe(true);
    expect(optionDisabled(model('w'), 'en')).toBe(false);
    expect(optionDisabled(model('n', notInstalled), 'ja')).toBe(true);
  });

  it('labels aligners and the Japanese field', () => {
    expect(alignerLabel(model('a', { name: 'Aligner' }))).toBe('Aligner');
    expect(alignerLabel(model('a', { name: 'Aligner', installed: false }))).toBe('Aligner (미설치)');
    expect(['verified', 'claimed', 'unverified', 'other'].map(japaneseLabel)).toEqual([
      '일본어 검증됨',
      '일본어 지원(미검증)',
      '일본어 미확인',
      '',
    ]);
  });

  it('names audio tracks by index, codec, language and channels', () => {
    expect(audioTrackLabel({ kind: 'audio', index: 1, codec: 'aac', language: 'jpn', channels: 2 })).toBe('#1 aac jpn 2ch');
    expect(audioTrackLabel({ kind: 'audio', index: 3, codec: 'opus', language: null, channels: null })).toBe('#3 opus  ch');
  });
});

describe('asrRequest', () => {
  it('carries the job id, the choices and the position of the audio track', () => {
    expect(asrRequest('align', 'qwen-al', 'cpu', 'ko', '/v/a.mkv', 1, 1234)).toEqual({
      job_id: 'align-1234',
      engine: 'qwen-al',
      device: 'cpu',
      language: 'ko',
      video_path: '/v/a.mkv',
      audio_ordinal: 1,
    });
  });
});

const cues = (starts: number[]): Cue[] =>
  starts.map((s, i) => ({ id: i + 1, start_ms: s, end_ms: s + 500, text: `t${i}`, translation: null, speaker: null }));

describe('alignSummary', () => {
  it('counts changed starts, their mean and maximum', () => {
    const before = cues([0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000]);
    const shifts = [0, 0, 0, 40, 60, 100, 20, 80, 300, 600];
    const after = cues(before.map((c, i) => c.start_ms + (i % 2 ? shifts[i] : -shifts[i])));
    const s = alignSummary(before, after, 'Aligner');
    expect(s).toEqual({ count: 10, changed: 7, mean: 120, max: 600, model: 'Aligner' });
    expect(alignSummaryText(s)).toBe('정렬 결과 (Aligner): 10개 자막 중 7개 시간 변경 · 평균 이동 120ms · 최대 600ms');
  });

  it('adds missing cues to the changed count and compares positions as they stand', () => {
    const s = alignSummary(cues([0, 1000, 2000, 3000]), cues([0, 1500]), 'a');
    expect(s).toEqual({ count: 2, changed: 3, mean: 250, max: 500, model: 'a' });
  });

  it('rounds in the text and reads 0 without positions to compare', () => {
    expect(alignSummary([], cues([5]), 'a')).toEqual({ count: 1, changed: 1, mean: 0, max: 0, model: 'a' });
    expect(alignSummaryText({ count: 3, changed: 2, mean: 33.5, max: 66.49, model: 'm' })).toBe(
      '정렬 결과 (m): 3개 자막 중 2개 시간 변경 · 평균 이동 34ms · 최대 66ms',
    );
  });
});

describe('runMetaLines', () => {
  it('shows device with GPU, time with RTF and VRAM', () => {
    expect(runMetaLines({ device: 'cuda', gpu: 'RTX 4090', total_s: 12.34, audio_s: 60, vram_peak_mb: 2047.6 })).toEqual({
      device: 'cuda (RTX 4090)',
      time: '12.3초 (오디오 60.0초, RTF 0.206)',
      vram: '2048 MB (torch 할당 기준)',
    });
  });

  it('shows a processor run without GPU and with VRAM unmeasured', () => {
    expect(runMetaLines({ device: 'cpu', gpu: null, total_s: 3, audio_s: 2, vram_peak_mb: null })).toEqual({
      device: 'cpu',
      time: '3.0초 (오디오 2.0초, RTF 1.500)',
      vram: '미측정',
    });
  });

  it('never divides by a zero or missing audio length', () => {
    expect(runMetaLines({ device: 'cpu', total_s: 1, audio_s: 0 }).time).toBe('1.0초 (오디오 0.0초, RTF 미측정)');
    expect(runMetaLines({ device: 'cpu' }).time).toBe('미측정');
  });
});
