import { useEffect, useRef, useState } from 'react';
import { api, errorText, type EnvInfo, type HardwareInfo, type ModelInfo } from '../../api';
import { useAppFrame, useBackgroundTasks } from '../../state';
import { ProgressBar } from '../progress';
import { cancelBulk, cancelInstall, installWork, reinstallWork, runBulkInstall } from './install';
import './models.css';
import {
  ROLE_LABEL,
  SEP,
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
  installTargets,
  japaneseTag,
  sizeText,
  statusText,
  taskBar,
  type TaskEntry,
} from './modelView';

function TaskBar({ entry, className }: { entry: TaskEntry | undefined; className?: string }) {
  if (!entry) return null;
  return <ProgressBar {...taskBar(entry)} className={className} />;
}

// The page's OK/Cancel question, drawn in the page; the answer comes back as a promise.
interface Question {
  text: string;
  answer: (ok: boolean) => void;
}

function QuestionDialog({ question }: { question: Question }) {
  return (
    <div className="modal" role="dialog" onClick={() => question.answer(false)}>
      <div className="modal-body question" onClick={(e) => e.stopPropagation()}>
        <p className="question-text">{question.text}</p>
        <div className="actions">
          <button onClick={() => question.answer(true)} autoFocus>
            확인
          </button>
          <button className="ghost" onClick={() => question.answer(false)}>
            취소
          </button>
        </div>
      </div>
    </div>
  );
}

export function ModelsPage() {
  const { tasks, taskVersion, startTask, setTask } = useBackgroundTasks();
  const { setError } = useAppFrame();
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [envs, setEnvs] = useState<EnvInfo[]>([]);
  const [hardware, setHardware] = useState<HardwareInfo | null>(null);
  const [choice, setChoice] = useState('');
  const [detail, setDetail] = useState<string | null>(null);
  const [log, setLog] = useState<{ id: string; text: string } | null>(null);
  const [question, setQuestion] = useState<Question | null>(null);
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    api.hardwareInfo().then(
      (hw) => shown.current && setHardware(hw),
      () => {},
    );
    api.getSettings().then(
      (s) => shown.current && setChoice(s.default_engine ?? ''),
      () => {},
    );
    return () => {
      shown.current = false;
    };
  }, []);

  // Mount and every task end anywhere: the lists are read afresh.
  useEffect(() => {
    api.listModels().then(
      (list) => shown.current && setModels(list),
      (e) => shown.current && setError(errorText(e) ?? null),
    );
    api.listEnvs().then(
      (list) => shown.current && setEnvs(list),
      () => {},
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [taskVersion]);

  const ask = (text: string) =>
    new Promise<boolean>((resolve) =>
      setQuestion({
        text,
        answer: (ok) => {
          setQuestion(null);
          resolve(ok);
        },
      }),
    );

  const targets = installTargets(models);
  const bulkEntry = tasks.bulk;
  const choices = defaultEngineChoices(models);
  const shownChoice = choices.some((m) => m.id === choice) ? choice : '';

  const changeDefault = (value: string) => {
    setChoice(value);
    api.setDefaultEngine(value === '' ? null : value).catch((e) => setError(errorText(e) ?? null));
  };

  const install = (m: ModelInfo) => {
    if (!m.env_ready && tasks[`env-${m.env}`]) {
      setError('이 모델의 Python 환경을 설치하는 중입니다. 설치가 끝난 뒤 다시 눌러 주세요.');
      return;
    }
    startTask(m.id, installWork(api, setTask, m), m.env);
  };

  const remove = async (m: ModelInfo) => {
    if (await ask(deleteQuestion(m))) startTask(m.id, () => api.deleteModel(m.id));
  };

  const installAll = async () => {
    if (targets.length === 0 || bulkEntry) return;
    if (!(await ask(bulkQuestion(targets)))) return;
    await runBulkInstall(targets, {
      api,
      setTask,
      // Resolves when the task's work has ended; the task runner reports its failure.
      startTask: (key, work, env) =>
        new Promise<void>((done) =>
          startTask(
            key,
            async () => {
              try {
                return await work();
              } finally {
                done();
              }
            },
            env,
          ),
        ),
      setError,
    });
  };

  const openLog = async (id: string) => {
    let text = '';
    try {
      text = await api.readModelLog(id);
    } catch {
      text = '';
    }
    if (shown.current) setLog({ id, text: text === '' ? '(로그 없음)' : text });
  };

  return (
    <div className="models-page">
      <h1>모델 관리</h1>

      <section className="card row bulk-card">
        <div className="grow">
          <b>전체 설치</b>
          <div className="muted small">{bulkLine(models)}</div>
          <TaskBar entry={bulkEntry} className="bulk-progress" />
        </div>
        <div className="actions flush">
          {bulkEntry ? (
            <button className="ghost" onClick={() => cancelBulk(api)}>
              전체 설치 취소
            </button>
          ) : (
            <button disabled={targets.length === 0} onClick={installAll}>
              {targets.length > 0 ? '모든 모델 설치' : '모두 설치됨'}
            </button>
          )}
        </div>
      </section>

      <section className="card hardware-card">
        <h2>내 PC 사양</h2>
        <div className="muted small hardware-line">{hardwareLine(hardware)}</div>
        <div className="field default-engine">
          <label>기본 음성인식 엔진</label>
          <select value={shownChoice} onChange={(e) => changeDefault(e.target.value)}>
            <option value="">자동 (첫 실행 가능 모델)</option>
            {choices.map((m) => (
              <option key={m.id} value={m.id}>
                {defaultEngineLabel(m)}
              </option>
            ))}
          </select>
        </div>
        <div className="muted small">AI 음성인식 탭의 초기 엔진으로 사용됩니다. 실행할 때마다 바꿀 수 있습니다.</div>
      </section>

      {models.map((m) => {
        const entry = tasks[m.id];
        const jp = japaneseTag(m.japanese);
        const fit = m.enabled && hardware ? fitChip(m.fit) : null;
        return (
          <section className="card model-card" key={m.id} data-model={m.id}>
            <div className="row model-row">
              <div className="grow">
                <b>{m.name}</b> <span className="chip">{ROLE_LABEL[m.role] ?? m.role}</span>
                {m.diarization && <span className="chip">화자 분리</span>}
                {m.recommended && <span className="chip rec">내 PC 추천</span>}
                {fit && (
                  <span className={fit.cls} title={m.fit_note}>
                    {fit.label}
                  </span>
                )}
                <div className="muted small">
                  {m.repo}
                  {SEP}
                  {sizeText(m)}
                  {SEP}
                  {m.license}
                  {SEP}
                  <span className={jp.cls || undefined}>{jp.label}</span>
                  {SEP}
                  {m.languages}
                </div>
                <div className="small muted">{detailLine(m)}</div>
                {detail === m.id && <p className="small">{m.note}</p>}
                <TaskBar entry={entry} />
              </div>
              <div className="actions col model-actions">
                <span className={`model-status ${m.installed ? 'ok' : 'muted'}`}>{statusText(m)}</span>
                {entry ? (
                  <button className="ghost" onClick={() => cancelInstall(api, m)}>
                    취소
                  </button>
                ) : (
                  <button disabled={m.installed} onClick={() => install(m)}>
                    {installLabel(m)}
                  </button>
                )}
                <div className="sub-actions">
                  <button
                    className="link"
                    disabled={m.installed_mb === 0}
                    onClick={() => startTask(m.id, reinstallWork(api, setTask, m), m.env)}
                  >
                    재설치
                  </button>
                  <button className="link" disabled={m.installed_mb === 0} onClick={() => remove(m)}>
                    삭제
                  </button>
                  <button className="link" onClick={() => setDetail(detail === m.id ? null : m.id)}>
                    {detail === m.id ? '상세 닫기' : '상세'}
                  </button>
                  <button className="link" onClick={() => openLog(m.id)}>
                    실행 로그
                  </button>
                </div>
              </div>
            </div>
          </section>
        );
      })}

      <section className="card env-card">
        <h2>Python 추론 환경</h2>
        <p className="muted">
          모델을 설치하면 필요한 환경이 함께 자동 설치됩니다 (별도 Python 설치 불필요). 설치 상태를 확인하거나, 문제가
          생겼을 때 복구하는 용도입니다.
        </p>
        <table className="env-table">
          <tbody>
            {envs.map((e) => {
              const key = `env-${e.id}`;
              const entry = tasks[key];
              return (
                <tr key={e.id} data-env={e.id}>
                  <td>
                    <b>{e.name}</b>
                    <div className="muted small">{envLine(e)}</div>
                    <TaskBar entry={entry} />
                  </td>
                  <td className="env-state">
                    <span className={e.ready ? 'ok' : 'bad'}>{e.ready ? '설치됨' : '미설치'}</span>
                  </td>
                  <td className="env-action">
                    {entry ? (
                      <button className="ghost" onClick={() => void api.cancelJob(key).catch(() => {})}>
                        취소
                      </button>
                    ) : (
                      <button className="ghost" onClick={() => startTask(key, () => api.setupEnv(e.id))}>
                        {e.ready ? '다시 설치/복구' : '환경 설치'}
                      </button>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </section>

      {log && (
        <div className="modal" onClick={() => setLog(null)}>
          <div className="modal-body" onClick={(e) => e.stopPropagation()}>
            <div className="modal-head">
              <h2>{log.id} 로그</h2>
              <button className="ghost" onClick={() => setLog(null)}>
                닫기
              </button>
            </div>
            <pre className="model-log">{log.text}</pre>
          </div>
        </div>
      )}
      {question && <QuestionDialog question={question} />}
    </div>
  );
}

