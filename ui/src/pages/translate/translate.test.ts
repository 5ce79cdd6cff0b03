import { describe, expect, it } from 'vitest';
import type { Cue, TranslationConfig } from '../../api';
import { failedIds, languageLabel, mainAction, mergeTranslation, offeredConfig, translateRequest } from './translate';

const cue = (id: number, text: string, translation: string | null = null): Cue => ({
  id,
  start_ms: id * 1000,
  end_ms: id * 1000 + 500,
  text,
  translation,
  speaker: null,
});

const ten = (f: (i: number) => Cue) => Array.from({ length: 10 }, (_, i) => f(i + 1));

describe('mainAction', () => {
  it.each([
    ['three of ten untranslated', ten((i) => cue(i, 't', i <= 3 ? null : 'x')), '미번역 3개 번역', [1, 2, 3]],
    ['all translated', ten((i) => cue(i, 't', 'x')), '전체 번역', undefined],
    ['none translated', ten((i) => cue(i, 't')), '전체 번역', undefined],
    ['two blank, eight untranslated', ten((i) => cue(i, i <= 2 ? ' \u3000' : 't')), '미번역 8개 번역', [3, 4, 5, 6, 7, 8, 9, 10]],
    ['an empty translation counts as untranslated', ten((i) => cue(i, 't', i === 4 ? '' : 'x')), '미번역 1개 번역', [4]],
    ['no cues', [], '전체 번역', undefined],
  ])('%s', (_name, cues, label, onlyIds) => {
    expect(mainAction(cues)).toEqual(onlyIds ? { label, onlyIds } : { label });
  });

  it('leaves only_ids out of the request for a run over all cues', () => {
    const cues = [cue(1, 'a')];
    expect(Object.keys(translateRequest('tr-5', cues))).toEqual(['job_id', 'cues']);
    expect(translateRequest('tr-5', cues, [1])).toEqual({ job_id: 'tr-5', cues, only_ids: [1] });
  });
});

describe('mergeTranslation', () => {
  const marks = { 2: 'HTTP 500: x', 3: '실패', 7: 'old' };
  it.each([
    [
      'a retry keeps the marks of cues it did not send and clears those that succeed',
      [
        { id: 2, text: '둘', error: null },
        { id: 3, text: null, error: 'DeepL 응답 누락' },
      ],
      true,
      { 2: { translation: '둘' } },
      { 3: 'DeepL 응답 누락', 7: 'old' },
    ],
    [
      'a run over all cues starts from no marks',
      [
        { id: 1, text: '하나', error: null },
        { id: 5, text: null, error: 'boom' },
      ],
      false,
      { 1: { translation: '하나' } },
      { 5: 'boom' },
    ],
    [
      'an empty text is a failure, and a failure without reason reads 실패',
      [
        { id: 1, text: '', error: null },
        { id: 4, text: null, error: null },
      ],
      false,
      {},
      { 1: '실패', 4: '실패' },
    ],
  ])('%s', (_name, items, sentOnly, patches, next) => {
    const merged = mergeTranslation(items, marks, sentOnly);
    expect(Object.fromEntries(merged.patches)).toEqual(patches);
    expect(merged.marks).toEqual(next);
  });

  it('does not change the marks it was given', () => {
    const held = { 1: 'x' };
    mergeTranslation([{ id: 1, text: 'ok', error: null }], held, true);
    expect(held).toEqual({ 1: 'x' });
  });

  it('lists failed ids as ascending numbers', () => {
    expect(failedIds({ 10: 'a', 2: 'b', 7: 'c' })).toEqual([2, 7, 10]);
  });
});

describe('labels and configuration', () => {
  it.each([
    ['deepl', 'vi', '베트남어 (DeepL 미지원)'],
    ['deepl', 'ko', '한국어'],
    ['nllb', 'th', '태국어'],
  ])('%s %s', (provider, code, text) => {
    const name = { vi: '베트남어', ko: '한국어', th: '태국어' }[code]!;
    expect(languageLabel({ code, name, english: '' }, provider)).toBe(text);
  });

  it('moves a stored openai provider to deepl and leaves the rest', () => {
    const c: TranslationConfig = {
      source_lang: 'ja',
      target_lang: 'ko',
      provider: 'openai',
      base_url: 'https://x/v1',
      model: 'm',
      deepl_free: false,
      batch_size: 7,
    };
    expect(offeredConfig(c)).toEqual({ ...c, provider: 'deepl' });
    const nllb = { ...c, provider: 'nllb' };
    expect(offeredConfig(nllb)).toBe(nllb);
  });
});
