import { memo, useEffect, useRef, useState, type CSSProperties } from 'react';
import { api, errorText, type Cue, type Project, type ProviderInfo, type TranslationConfig } from '../../api';
import { useAppFrame, useDocument, type CuePatch } from '../../state';
import { applyToStartingProject } from '../asr/projectGuard';
import { RunProgressSlot, useJobProgress } from '../progress';
import { CardBands } from '../scrollingCard';
import { cueContent, cueKind, idDigits, VirtualRows } from '../virtualRows';
import {
  failedIds,
  languageLabel,
  mainAction,
  mergeTranslation,
  offeredConfig,
  translateDisabled,
  translateRequest,
  translatedCount,
  type FailureMarks,
} from './translate';
import './translate.css';

export function TranslatePage() {
  const { project, currentProject, updateCue, patchCues, setProjectLangs } = useDocument();
  const { langs, langName, setError, setPage } = useAppFrame();
  const [providers, setProviders] = useState<ProviderInfo[]>([]);
  // Whether the first provider list has answered (or failed).
  const [providersAnswered, setProvidersAnswered] = useState(false);
  const [config, setConfig] = useState<TranslationConfig | null>(null);
  const [configFailed, setConfigFailed] = useState(false);
  const [keyInput, setKeyInput] = useState('');
  const [job, setJob] = useState<string | null>(null);
  const [marks, setMarks] = useState<FailureMarks>({});
  const { prog, setProg, jobRef } = useJobProgress('translate-progress');
  const mounted = useRef(true);
  // The backend translates with the stored configuration, and calls that travel at once may be
  // served in any order: saves go out one after another, and a run starts after the last of them.
  const saved = useRef<Promise<unknown>>(Promise.resolve());
  const saveConfig = (next: TranslationConfig) => {
    const done = saved.current.catch(() => {}).then(() => api.setTranslationConfig(next));
    saved.current = done;
    return done;
  };

  const show = (e: unknown) => setError(errorText(e) ?? null);
  const refreshProviders = () =>
    api.translationProviders().then((list) => mounted.current && setProviders(list), show);

  useEffect(() => {
    mounted.current = true;
    refreshProviders().finally(() => mounted.current && setProvidersAnswered(true));
    api.getTranslationConfig().then(
      (stored) => {
        const c = offeredConfig(stored);
        if (c !== stored) saveConfig(c).catch(() => {});
        if (mounted.current) setConfig(c);
      },
      (e) => {
        show(e);
        if (mounted.current) setConfigFailed(true);
      },
    );
    return () => {
      mounted.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The source follows the project's language when the configuration arrives, the provider changes
  // or the project's language changes.
  const projectSource = project?.source_language ?? null;
  useEffect(() => {
    if (!config || !projectSource || projectSource === config.source_lang) return;
    const next = { ...config, source_lang: projectSource };
    setConfig(next);
    saveConfig(next).catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [config?.provider, projectSource, config !== null]);

  // The configuration is on its way: a project is open, so the card saying one is needed would be
  // false for that moment. The page is drawn once the provider list is in as well: drawn before it,
  // it was laid out and painted a second time when the list came.
  if (project && (!config || !providersAnswered) && !configFailed) return <h1>번역</h1>;
  if (!project || !config) {
    return (
      <>
        <h1>번역</h1>
        <div className="card empty">
          <p>자막이 있는 프로젝트가 필요합니다.</p>
          <button onClick={() => setPage('extract')}>자막 추출로 이동</button>
        </div>
      </>
    );
  }

  const cues = project.cues;
  const current = providers.find((p) => p.id === config.provider);
  const running = job !== null;
  const action = mainAction(cues);
  const failed = failedIds(marks);
  const sourceName = config.source_lang === 'auto' ? '자동 감지' : langName(config.source_lang);
  const targetName = langName(config.target_lang);

  const change = (next: TranslationConfig) => {
    setConfig(next);
    saveConfig(next).then(refreshProviders, show);
  };

  const saveKey = () => {
    api.setApiKey(config.provider, keyInput).then(() => {
      if (!mounted.current) return;
      setKeyInput('');
      refreshProviders();
    }, show);
  };

  const deleteKey = () => {
    if (current) api.deleteApiKey(current.id).then(refreshProviders, () => {});
  };

  const translate = async (onlyIds?: number[]) => {
    const started: Project = project;
    const taken = config;
    const req = translateRequest(`tr-${Date.now()}`, started.cues, onlyIds);
    jobRef.current = req.job_id;
    setJob(req.job_id);
    setProg({ job_id: req.job_id, msg: '시작', pct: null });
    try {
      await saved.current.catch(() => {});
      const items = await api.translateCues(req);
      const merged = mergeTranslation(items, marks, onlyIds !== undefined);
      applyToStartingProject(
        started,
        currentProject(),
        '번역',
        () => {
          patchCues(merged.patches);
          setProjectLangs({ source: taken.source_lang === 'auto' ? null : taken.source_lang, target: taken.target_lang });
          if (mounted.current) setMarks(merged.marks);
        },
        { tell: setError, source: 'translate' },
      );
    } catch (e) {
      show(e);
    } finally {
      jobRef.current = null;
      if (mounted.current) {
        setJob(null);
        setProg(null);
      }
    }
  };

  const langOptions = langs.map((l) => (
    <option key={l.code} value={l.code}>
      {languageLabel(l, config.provider)}
    </option>
  ));

  return (
    <div className="translate-page">
      <h1>
        번역{' '}
        <small>
          {sourceName} → {targetName}
        </small>
      </h1>

      <section className="card banded">
        <h2>번역 언어</h2>
        <div className="field">
          <label>원문 언어</label>
          <select value={config.source_lang} onChange={(e) => change({ ...config, source_lang: e.target.value })}>
            <option value="auto" disabled={config.provider === 'nllb'}>
              자동 감지{config.provider === 'nllb' ? ' (NLLB 미지원)' : ''}
            </option>
            {langOptions}
          </select>
          <button
            className="ghost"
            title="원문/번역 언어 바꾸기"
            disabled={config.source_lang === 'auto'}
            onClick={() => change({ ...config, source_lang: config.target_lang, target_lang: config.source_lang })}
          >
            ⇄
          </button>
          <label className="tr-target-label">번역 언어</label>
          <select value={config.target_lang} onChange={(e) => change({ ...config, target_lang: e.target.value })}>
            {langOptions}
          </select>
        </div>
        {config.source_lang === config.target_lang && <p className="bad">원문 언어와 번역 언어가 같습니다.</p>}

        <h2 className="tr-engine-head">번역 엔진</h2>
        <div className="field">
          <label>제공자</label>
          <select value={config.provider} onChange={(e) => change({ ...config, provider: e.target.value })}>
            {providers
              .filter((p) => p.id !== 'openai')
              .map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
          </select>
        </div>
        {current && (
          <p className="muted">
            {current.note}
            {current.local && !current.ready ? ' — 모델 관리에서 설치 필요' : ''}
          </p>
        )}
        {config.provider === 'deepl' && (
          <div className="field">
            <label>요금제</label>
            <select
              value={config.deepl_free ? 'free' : 'pro'}
              onChange={(e) => change({ ...config, deepl_free: e.target.value === 'free' })}
            >
              <option value="free">Free</option>
              <option value="pro">Pro</option>
            </select>
          </div>
        )}
        {current?.needs_key && (
          <div className="field">
            <label>API 키</label>
            <input
              type="password"
              autoComplete="off"
              value={keyInput}
              placeholder={current.has_key ? '저장됨' : '키 입력'}
              onChange={(e) => setKeyInput(e.target.value)}
            />
            <button className="ghost" disabled={keyInput === ''} onClick={saveKey}>
              저장
            </button>
            {current.has_key && (
              <button className="ghost" onClick={deleteKey}>
                삭제
              </button>
            )}
          </div>
        )}
        <CardBands />
      </section>

      <section className="card banded row tr-runbar">
        <span>
          번역 {translatedCount(cues)} / {cues.length}
          {failed.length > 0 && <span className="bad"> · 실패 {failed.length}</span>}
        </span>
        <div className="actions">
          <button
            disabled={translateDisabled(running, cues.length, config, current)}
            onClick={() => translate(action.onlyIds)}
          >
            {action.label}
          </button>
          <button className="ghost" disabled={running || failed.length === 0} onClick={() => translate(failed)}>
            실패 항목 재시도
          </button>
          {running && (
            <button className="ghost" onClick={() => job && api.cancelJob(job).catch(() => {})}>
              취소
            </button>
          )}
          <button className="ghost" disabled={running} onClick={() => setPage('workshop')}>
            다음: 작업실에서 편집·저장 →
          </button>
        </div>
        <RunProgressSlot prog={running ? prog : null} />
        <CardBands />
      </section>

      <section className="card banded cues" style={tableStyle(cues)}>
        <div className="cue head">
          <span>#</span>
          <span>시작</span>
          <span>화자</span>
          <span>{config.source_lang === 'auto' ? '원문' : `${sourceName} 원문`}</span>
          <span>{targetName} 번역</span>
        </div>
        <VirtualRows
          items={cues}
          idOf={cueId}
          contentOf={(c) => (marks[c.id] === undefined ? cueContent(c) : `${cueContent(c)}\u0000${marks[c.id]}`)}
          kindOf={(c) => (marks[c.id] === undefined ? cueKind(c) : `${cueKind(c)}m`)}
          estimate={ESTIMATE_PX}
          paneOf={pageOf}
          renderRow={(c) => <TranslateRow key={c.id} cue={c} mark={marks[c.id]} onUpdate={updateCue} />}
        />
        <CardBands />
      </section>
    </div>
  );
}

// Height of a row before one of its kind was measured: two lines of text.
const ESTIMATE_PX = 64;
const cueId = (c: Cue) => c.id;
const pageOf = (rows: HTMLElement) => rows.closest<HTMLElement>('.page');
// The number column as wide as the largest id; the speaker column only as wide as its heading (two
// letters of 1 em) when no cue has a speaker, so the texts get the width.
function tableStyle(cues: Cue[]): CSSProperties {
  const speakers = cues.some((c) => c.speaker);
  return { ...idDigits(cues), ...(speakers ? {} : { '--speaker-w': '2em' }) } as CSSProperties;
}

interface TranslateRowProps {
  cue: Cue;
  mark: string | undefined;
  onUpdate: (id: number, patch: CuePatch) => void;
}

// One cue of the table; drawn again only when its cue or its failure mark changes.
const TranslateRow = memo(function TranslateRow({ cue: c, mark, onUpdate }: TranslateRowProps) {
  const placeholder = mark !== undefined ? '번역 실패' : '(번역 없음)';
  return (
    <div className="cue" data-id={c.id}>
      <span className="num">{c.id}</span>
      <span className="num time">{(c.start_ms / 1000).toFixed(2)}s</span>
      <span className="num">{c.speaker ?? ''}</span>
      <span className="fit-text" data-value={c.text}>
        <textarea className="src" rows={2} value={c.text} onChange={(e) => onUpdate(c.id, { text: e.target.value })} />
      </span>
      <div className="fit-text tr-cell" data-value={c.translation || placeholder}>
        <textarea
          className="trn"
          rows={2}
          value={c.translation ?? ''}
          placeholder={placeholder}
          onChange={(e) => onUpdate(c.id, { translation: e.target.value === '' ? null : e.target.value })}
        />
        {mark !== undefined && <small className="bad">{mark}</small>}
      </div>
    </div>
  );
});
