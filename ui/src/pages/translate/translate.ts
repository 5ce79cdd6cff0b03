// What the translation page derives from the project and the run's answer: the counts, which ids a
// run sends, the button's label, the request, and how the answer turns into patches and marks.
import type { Cue, Language, ProviderInfo, TranslateItem, TranslateRequest, TranslationConfig } from '../../api';
import type { CuePatch } from '../../state';

// Cue id → why its last translation failed.
export type FailureMarks = Record<number, string>;

const DEEPL_UNSERVED = new Set(['vi', 'th', 'hi']);

export const translatedCount = (cues: Cue[]) => cues.filter((c) => (c.translation ?? '') !== '').length;

export const untranslatedIds = (cues: Cue[]) =>
  cues.filter((c) => (c.translation ?? '') === '' && c.text.trim() !== '').map((c) => c.id);

export const failedIds = (marks: FailureMarks) =>
  Object.keys(marks)
    .map(Number)
    .sort((a, b) => a - b);

// The main button: only the untranslated cues while some (not all) are untranslated, else all of
// them (the backend then takes every cue with text).
export function mainAction(cues: Cue[]): { label: string; onlyIds?: number[] } {
  const ids = untranslatedIds(cues);
  if (ids.length > 0 && ids.length < cues.length) return { label: `미번역 ${ids.length}개 번역`, onlyIds: ids };
  return { label: '전체 번역' };
}

export function translateRequest(jobId: string, cues: Cue[], onlyIds?: number[]): TranslateRequest {
  return onlyIds ? { job_id: jobId, cues, only_ids: onlyIds } : { job_id: jobId, cues };
}

// A run's answer as one set of patches for `patchCues` and the marks that replace the old ones.
// A run over some ids keeps the marks of the cues it did not touch; a run over all starts afresh.
export function mergeTranslation(
  items: TranslateItem[],
  marks: FailureMarks,
  sentOnlyIds: boolean,
): { patches: Map<number, CuePatch>; marks: FailureMarks } {
  const next: FailureMarks = sentOnlyIds ? { ...marks } : {};
  const patches = new Map<number, CuePatch>();
  for (const item of items) {
    if (typeof item.text === 'string' && item.text !== '') {
      patches.set(item.id, { translation: item.text });
      delete next[item.id];
    } else {
      next[item.id] = item.error ?? '실패';
    }
  }
  return { patches, marks: next };
}

export const languageLabel = (lang: Language, provider: string) =>
  lang.name + (provider === 'deepl' && DEEPL_UNSERVED.has(lang.code) ? ' (DeepL 미지원)' : '');

// A configuration that arrives with the provider this page does not offer is moved to DeepL.
export const offeredConfig = (config: TranslationConfig): TranslationConfig =>
  config.provider === 'openai' ? { ...config, provider: 'deepl' } : config;

export const translateDisabled = (
  running: boolean,
  cueCount: number,
  config: TranslationConfig,
  current: ProviderInfo | undefined,
) => running || cueCount === 0 || config.source_lang === config.target_lang || !current || !current.ready;
