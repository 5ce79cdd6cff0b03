// Installing models: the environment step, the work of one install, and the bulk run with its
// cancel flag. The flag and the model being installed live at module level so that a bulk run
// started on one visit of the page can be cancelled on a later one, even before that visit has
// read its model list.
import type { ModelInfo } from '../../api';
import type { TaskEntry } from './modelView';

type SetTask = (key: string, value: TaskEntry | null) => void;

export interface InstallApi {
  setupEnv: (id: string) => Promise<unknown>;
  downloadModel: (id: string) => Promise<unknown>;
  deleteModel: (id: string) => Promise<unknown>;
  listModels: () => Promise<ModelInfo[]>;
  cancelJob: (jobId: string) => Promise<unknown>;
}

// Sets up the model's environment unless it is ready; the "env-" entry lives as long as the call.
export async function envStep(api: InstallApi, setTask: SetTask, m: Pick<ModelInfo, 'env' | 'env_ready'>) {
  if (m.env_ready) return;
  const key = `env-${m.env}`;
  setTask(key, 'pending');
  try {
    await api.setupEnv(m.env);
  } finally {
    setTask(key, null);
  }
}

// Why a model whose download ended is still not installed: too little of it on disk, or no
// snapshot folder (the two conditions of the model status).
export function notInstalledReason(m: Pick<ModelInfo, 'installed_mb' | 'size_mb'> | undefined): string {
  const head = '다운로드가 끝났지만 모델이 설치되지 않았습니다: ';
  if (!m) return `${head}모델 목록에서 찾을 수 없습니다.`;
  if (m.installed_mb * 100 < m.size_mb * 85)
    return `${head}받은 파일 ${m.installed_mb} MB가 필요한 크기 ${m.size_mb} MB의 85%에 못 미칩니다.`;
  return `${head}모델 폴더에 snapshots 폴더가 없습니다.`;
}

// The download's own answer does not say whether the model counts as installed; the fresh model
// status does, and a model that is still not installed fails the task with the reason.
async function download(api: InstallApi, id: string) {
  await api.downloadModel(id);
  const after = (await api.listModels()).find((x) => x.id === id);
  if (!after?.installed) throw notInstalledReason(after);
}

export const installWork = (api: InstallApi, setTask: SetTask, m: ModelInfo) => async () => {
  await envStep(api, setTask, m);
  await download(api, m.id);
  return true;
};

export const reinstallWork = (api: InstallApi, setTask: SetTask, m: ModelInfo) => async () => {
  await api.deleteModel(m.id);
  await envStep(api, setTask, m);
  await download(api, m.id);
  return true;
};

// Cancels both jobs a model install may be running; answers are not awaited.
export function cancelInstall(api: InstallApi, m: Pick<ModelInfo, 'id' | 'env'>) {
  api.cancelJob(`dl-${m.id}`).catch(() => {});
  api.cancelJob(`env-${m.env}`).catch(() => {});
}

export const bulk = { cancel: false, current: null as Pick<ModelInfo, 'id' | 'env'> | null };

export interface BulkDeps {
  api: InstallApi;
  setTask: SetTask;
  startTask: (key: string, work: () => Promise<unknown>, env?: string) => Promise<unknown>;
  setError: (text: string | null) => void;
}

async function freshRecord(api: InstallApi, id: string): Promise<ModelInfo | undefined | null> {
  try {
    return (await api.listModels()).find((m) => m.id === id);
  } catch {
    return null;
  }
}

// Installs the kept targets one after another, each against a fresh model list. A model that
// could not be read afresh counts as failed. The cancel flag is tested at the start of each
// position, again right before its task starts (a cancel that came during the fresh read finds no
// current model to stop, so the task must not start), and after each task.
export async function runBulkInstall(targets: ModelInfo[], deps: BulkDeps): Promise<void> {
  bulk.cancel = false;
  const n = targets.length;
  let failed = 0;
  try {
    for (let i = 0; i < n && !bulk.cancel; i++) {
      const target = targets[i];
      const fresh = await freshRecord(deps.api, target.id);
      if (fresh === null) {
        failed += 1;
        continue;
      }
      if (!fresh || fresh.installed) continue;
      if (bulk.cancel) break;
      deps.setTask('bulk', { job_id: 'bulk', msg: `전체 설치 ${i + 1}/${n}: ${target.name}`, pct: (i / n) * 100 });
      bulk.current = { id: fresh.id, env: fresh.env };
      await deps.startTask(target.id, installWork(deps.api, deps.setTask, fresh), target.env);
      bulk.current = null;
      if (bulk.cancel) break;
      const after = await freshRecord(deps.api, target.id);
      if (!after?.installed) failed += 1;
    }
  } finally {
    bulk.current = null;
    deps.setTask('bulk', null);
  }
  if (failed > 0 && !bulk.cancel)
    deps.setError(`전체 설치 중 ${failed}개 모델 설치에 실패했습니다. 로그 탭에서 원인을 확인하세요.`);
}

export function cancelBulk(api: InstallApi) {
  bulk.cancel = true;
  if (bulk.current) cancelInstall(api, bulk.current);
}
