import { beforeEach, describe, expect, it } from 'vitest';
import type { ModelInfo } from '../../api';
import { model } from '../../testing/fixtures';
import { bulk, cancelBulk, envStep, installWork, reinstallWork, runBulkInstall, type InstallApi } from './install';
import type { TaskEntry } from './modelView';

// A backend stand-in: models become installed when downloaded, unless told to fail.
function fakeBackend(
  models: ModelInfo[],
  opts: { failing?: string[]; onDownload?: (id: string) => void; leaves?: Record<string, Partial<ModelInfo>> } = {},
) {
  const calls: string[] = [];
  let state = models.map((m) => ({ ...m }));
  const api: InstallApi & { calls: string[]; install: (id: string) => void; failList?: boolean } = {
    calls,
    install(id) {
      state = state.map((m) => (m.id === id ? { ...m, installed: true, installed_mb: m.size_mb } : m));
    },
    async listModels() {
      calls.push('list_models');
      if (api.failList) throw '목록 실패';
      return state.map((m) => ({ ...m }));
    },
    async setupEnv(id) {
      calls.push(`setup_env ${id}`);
      state = state.map((m) => (m.env === id ? { ...m, env_ready: true } : m));
    },
    async downloadModel(id) {
      calls.push(`download_model ${id}`);
      opts.onDownload?.(id);
      if (opts.failing?.includes(id)) throw `${id} 실패`;
      const left = opts.leaves?.[id];
      if (left) state = state.map((m) => (m.id === id ? { ...m, ...left } : m));
      else api.install(id);
    },
    async deleteModel(id) {
      calls.push(`delete_model ${id}`);
    },
    async cancelJob(id) {
      calls.push(`cancel_job ${id}`);
      return true;
    },
  };
  return api;
}

// The task map and error banner of the app state, as the bulk run uses them.
function fakeState() {
  const tasks = new Map<string, TaskEntry>();
  const history: string[] = [];
  const errors: (string | null)[] = [];
  return {
    tasks,
    history,
    errors,
    setTask: (key: string, value: TaskEntry | null) => {
      if (value === null) tasks.delete(key);
      else tasks.set(key, value);
      if (key === 'bulk') history.push(value === null ? 'bulk removed' : (value as { msg: string }).msg);
    },
    startTask: async (key: string, work: () => Promise<unknown>) => {
      tasks.set(key, 'pending');
      try {
        await work();
      } catch (e) {
        errors.push(String(e));
      } finally {
        tasks.delete(key);
      }
    },
    setError: (t: string | null) => void errors.push(t),
  };
}

beforeEach(() => {
  bulk.cancel = false;
  bulk.current = null;
});

const missing = { installed: false, installed_mb: 0, runnable: false };

describe('runBulkInstall', () => {
  it('installs each target against a fresh list, setting up its environment first', async () => {
    const list = [model('a', { ...missing, env_ready: false, env: 'qwen' }), model('b', missing)];
    const api = fakeBackend(list);
    const st = fakeState();
    await runBulkInstall(list, { api, ...st });
    expect(api.calls).toEqual([
      'list_models',
      'setup_env qwen',
      'download_model a',
      'list_models',
      'list_models',
      'list_models',
      'download_model b',
      'list_models',
      'list_models',
    ]);
    expect(st.history).toEqual(['전체 설치 1/2: A', '전체 설치 2/2: B', 'bulk removed']);
    expect(st.errors).toEqual([]);
    expect(st.tasks.size).toBe(0);
  });

  it('skips a target installed meanwhile without a progress update, keeping the numbering', async () => {
    const list = [model('a', missing), model('b', missing), model('c', missing)];
    const api = fakeBackend(list, { onDownload: (id) => id === 'a' && api.install('b') });
    const st = fakeState();
    await runBulkInstall(list, { api, ...st });
    expect(st.history).toEqual(['전체 설치 1/3: A', '전체 설치 3/3: C', 'bulk removed']);
    expect(api.calls.filter((c) => c.startsWith('download'))).toEqual(['download_model a', 'download_model c']);
  });

  it('sums up the failures in the error banner', async () => {
    const list = [model('a', missing), model('b', missing), model('c', missing)];
    const api = fakeBackend(list, { failing: ['a', 'c'] });
    const st = fakeState();
    await runBulkInstall(list, { api, ...st });
    expect(st.errors).toEqual([
      'a 실패',
      'c 실패',
      '전체 설치 중 2개 모델 설치에 실패했습니다. 로그 탭에서 원인을 확인하세요.',
    ]);
    expect(st.tasks.has('bulk')).toBe(false);
  });

  // The page that cancels may have come back before its own list was read: the jobs to stop come
  // from the run, not from the page.
  it('stops after the current model when cancelled, cancelling both of its jobs, without a summary', async () => {
    const list = [model('a', { ...missing, env: 'nemo' }), model('b', missing)];
    const api = fakeBackend(list, {
      failing: ['a'],
      onDownload: () => {
        expect(bulk.current).toEqual({ id: 'a', env: 'nemo' });
        cancelBulk(api);
      },
    });
    const st = fakeState();
    await runBulkInstall(list, { api, ...st });
    expect(api.calls).toEqual(['list_models', 'download_model a', 'cancel_job dl-a', 'cancel_job env-nemo']);
    expect(st.errors).toEqual(['a 실패']);
    expect(st.history).toEqual(['전체 설치 1/2: A', 'bulk removed']);
    expect(bulk.current).toBeNull();
  });

  it('starts no task when the cancel came while the fresh list was read', async () => {
    const list = [model('a', missing)];
    const api = fakeBackend(list);
    const read = api.listModels;
    api.listModels = async () => {
      const l = await read();
      cancelBulk(api);
      return l;
    };
    const st = fakeState();
    await runBulkInstall(list, { api, ...st });
    expect(api.calls).toEqual(['list_models']);
    expect(st.history).toEqual(['bulk removed']);
    expect(st.errors).toEqual([]);
  });

  it('ends and removes its entry when the fresh list cannot be read', async () => {
    const list = [model('a', missing), model('b', missing)];
    const api = fakeBackend(list);
    api.failList = true;
    const st = fakeState();
    await runBulkInstall(list, { api, ...st });
    expect(st.tasks.has('bulk')).toBe(false);
    expect(st.errors).toEqual(['전체 설치 중 2개 모델 설치에 실패했습니다. 로그 탭에서 원인을 확인하세요.']);
  });
});

// A download that answers success can still leave the model not installed; the install fails
// then, saying why.
describe('installWork and reinstallWork', () => {
  const cases: [string, Partial<ModelInfo> | undefined, string | null][] = [
    ['installed', undefined, null],
    [
      'too little on disk',
      { installed: false, installed_mb: 3, size_mb: 1751 },
      '다운로드가 끝났지만 모델이 설치되지 않았습니다: 받은 파일 3 MB가 필요한 크기 1751 MB의 85%에 못 미칩니다.',
    ],
    [
      'no snapshot folder',
      { installed: false, installed_mb: 1751, size_mb: 1751 },
      '다운로드가 끝났지만 모델이 설치되지 않았습니다: 모델 폴더에 snapshots 폴더가 없습니다.',
    ],
  ];
  for (const work of [installWork, reinstallWork])
    for (const [name, left, error] of cases)
      it(`${work.name}: ${name}`, async () => {
        const m = model('a', missing);
        const api = fakeBackend([m], { leaves: left ? { a: left } : {} });
        const st = fakeState();
        await st.startTask('a', work(api, st.setTask, m));
        expect(st.errors).toEqual(error === null ? [] : [error]);
        expect(api.calls.at(-1)).toBe('list_models');
      });

  it('names a model that has left the list', async () => {
    const m = model('a', missing);
    const api = fakeBackend([m]);
    api.listModels = async () => [];
    const st = fakeState();
    await st.startTask('a', installWork(api, st.setTask, m));
    expect(st.errors).toEqual(['다운로드가 끝났지만 모델이 설치되지 않았습니다: 모델 목록에서 찾을 수 없습니다.']);
  });
});

describe('envStep', () => {
  it('holds the environment entry only while the set-up runs, and passes its failure on', async () => {
    const st = fakeState();
    const api = fakeBackend([]);
    api.setupEnv = async (id) => {
      expect(st.tasks.get(`env-${id}`)).toBe('pending');
      throw '설치 실패';
    };
    await expect(envStep(api, st.setTask, { env: 'main', env_ready: false })).rejects.toBe('설치 실패');
    expect(st.tasks.size).toBe(0);
    await envStep(api, st.setTask, { env: 'main', env_ready: true });
  });
});
