// The outermost component: owns the open project, its cue history, the background tasks and the
// frame's state, runs the start-up sequence, autosave and file drops, and hands all of it out
// through AppContext.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Cue, Language, ProgressPayload, Project, VideoInfo } from '../api';
import { api, errorText, lastDir, listenPayload, rememberDir } from '../api';
import { onFileDrag, open as openDialog, save as saveDialog } from '../platform/shell';
import { AppContext, type AppContextValue, type CuePatch, type FfmpegSetup, type PageId, type TaskState } from './context';
import {
  deleteCueById,
  insertCueAt,
  mergeWithNext,
  patchCue,
  patchCueList,
  replaceInCues,
  shiftCues,
  splitCueAt,
} from './cues';
import { EMPTY_HISTORY, createProject, recordStep, redoStep, undoStep, updateKey, type History } from './history';
import {
  AUTOSAVE_MS,
  DROP_PAUSE_MS,
  NOTICE_MS,
  PROJECT_FILTER,
  projectSavePath,
  UNSUPPORTED_DROP,
  applyEnvProgress,
  applyModelProgress,
  dropLogText,
  langNameOf,
  orderDrop,
  withoutTask,
} from './lifecycle';

const ignore = () => {};
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
// A failure as the error banner shows it.
const failureText = (e: unknown) => errorText(e) ?? String(e);

type Actions = Omit<
  AppContextValue,
  | 'page'
  | 'project'
  | 'projectPath'
  | 'dirty'
  | 'busy'
  | 'error'
  | 'notice'
  | 'recovery'
  | 'ffmpegSetup'
  | 'tasks'
  | 'taskVersion'
  | 'dragging'
  | 'langs'
  | 'langName'
  | 'canUndo'
  | 'canRedo'
>;

export function AppProvider({ children }: { children: ReactNode }) {
  const [page, setPage] = useState<PageId>('extract');
  const [project, setProject] = useState<Project | null>(null);
  const [projectPath, setProjectPath] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [recovery, setRecovery] = useState<Project | null>(null);
  const [ffmpegSetup, setFfmpegSetup] = useState<FfmpegSetup | null>(null);
  const [tasks, setTasks] = useState<Record<string, TaskState>>({});
  const [taskVersion, setTaskVersion] = useState(0);
  const [dragging, setDragging] = useState(false);
  const [langs, setLangs] = useState<Language[]>([]);
  const [sizes, setSizes] = useState({ undo: 0, redo: 0 });

  const history = useRef<History>(EMPTY_HISTORY);
  // The newest project: every cue-list change builds on it at once, so several edits within one
  // event (the pointer moves of a drag, a new project followed by its cues) each see the one before.
  const mirror = useRef<Project | null>(project);
  mirror.current = project;
  // The rendered state, for actions that are made once.
  const latest = useRef({ project, projectPath, recovery });
  latest.current = { project, projectPath, recovery };
  const noticeTimer = useRef<ReturnType<typeof setTimeout>>();
  // Task key -> environment id, for tasks that wait on an environment set-up.
  const envOf = useRef(new Map<string, string>());

  const { actions, internal } = useMemo(() => {
    const setHistory = (h: History) => {
      history.current = h;
      setSizes({ undo: h.undo.length, redo: h.redo.length });
    };

    const showProject = (p: Project) => {
      mirror.current = p;
      setProject(p);
    };

    const applyCues = (cues: Cue[]) => {
      const base = mirror.current;
      if (!base) return;
      showProject({ ...base, cues, updated_at_ms: Date.now() });
      setDirty(true);
    };

    const record = (edit: (cues: Cue[]) => Cue[], key: string | null = null) => {
      const base = mirror.current;
      if (!base) return;
      const next = edit(base.cues);
      // Only identity counts: an equal new list is still a step.
      if (next === base.cues) return;
      setHistory(recordStep(history.current, base.cues, key, Date.now()));
      applyCues(next);
    };

    // A change kept out of the history (video, languages); the mirror follows at once so a cue
    // edit later in the same event keeps it.
    const changeOutside = (change: (p: Project) => Project) => {
      if (!mirror.current) return;
      const stamp = (p: Project) => ({ ...change(p), updated_at_ms: Date.now() });
      mirror.current = stamp(mirror.current);
      setProject((p) => (p ? stamp(p) : p));
      setDirty(true);
    };

    // A project opened from a file (or restored): the history starts afresh.
    const openLoaded = (p: Project, path: string | null, isDirty: boolean) => {
      setHistory(EMPTY_HISTORY);
      showProject(p);
      setProjectPath(path);
      setDirty(isDirty);
    };

    const newProject = (video?: VideoInfo | null) => {
      setHistory(EMPTY_HISTORY);
      showProject(createProject(video ?? null, Date.now()));
      setProjectPath(null);
      setDirty(true);
    };

    const setVideoOn = (open: Project | null, video: VideoInfo) => {
      if (open) changeOutside((p) => ({ ...p, video }));
      else newProject(video);
    };

    const showNotice = (text: string) => {
      clearTimeout(noticeTimer.current);
      setNotice(text);
      noticeTimer.current = setTimeout(() => setNotice(null), NOTICE_MS);
    };

    const run = async <T,>(label: string, work: () => Promise<T>): Promise<T | undefined> => {
      setBusy(label);
      setError(null);
      try {
        return await work();
      } catch (e) {
        setError(failureText(e));
        return undefined;
      } finally {
        setBusy(null);
      }
    };

    const setCues = (cues: Cue[]) => {
      if (!mirror.current) newProject(null);
      record(() => cues);
    };

    const retryFfmpeg = async () => {
      setFfmpegSetup({ prog: null, error: null });
      let stop: (() => void) | undefined;
      try {
        stop = await listenPayload<ProgressPayload>('setup-progress', (p) => setFfmpegSetup({ prog: p, error: null }));
      } catch {
        // Without progress the banner still shows the install and its end.
      }
      try {
        await api.setupFfmpeg();
        setFfmpegSetup(null);
        showNotice('FFmpeg 설치가 완료되었습니다.');
      } catch (e) {
        setFfmpegSetup({ prog: null, error: failureText(e) });
      } finally {
        stop?.();
      }
    };

    const loadProjectFile = async (path: string) => {
      const loaded = await run('프로젝트 불러오는 중', () => api.loadProject(path));
      if (loaded) openLoaded(loaded, path, false);
      return loaded;
    };

    const dropFiles = async (paths: string[]) => {
      // The state as it was when the drop arrived: a video dropped after another one sees the
      // project that was open then.
      const open = latest.current.project;
      const files = orderDrop(paths);
      if (files.length === 0) {
        setError(UNSUPPORTED_DROP);
        return;
      }
      api.logMessage('info', 'drop', dropLogText(files)).catch(ignore);
      for (const file of files) {
        if (file.kind === 'project') {
          const loaded = await loadProjectFile(file.path);
          if (loaded) setPage(loaded.cues.length > 0 ? 'workshop' : 'extract');
          return;
        }
        rememberDir(file.path);
        if (file.kind === 'video') {
          const video = await run('영상 분석 중', () => api.probeVideo(file.path));
          if (video) {
            setVideoOn(open, video);
            setPage('extract');
          }
        } else {
          const cues = await run('자막 불러오는 중', () => api.importSubtitle(file.path));
          if (cues) {
            setCues(cues);
            setPage('translate');
          }
        }
        await sleep(DROP_PAUSE_MS);
      }
    };

    const actions: Actions = {
      setPage,
      currentProject: () => mirror.current,
      retryFfmpeg: () => void retryFfmpeg(),
      startTask: (key, work, envId) => {
        if (envId) envOf.current.set(key, envId);
        setTasks((t) => ({ ...t, [key]: 'pending' }));
        Promise.resolve()
          .then(work)
          .catch((e) => setError(failureText(e)))
          .finally(() => {
            envOf.current.delete(key);
            setTasks((t) => withoutTask(t, key));
            setTaskVersion((v) => v + 1);
          });
      },
      setTask: (key, value) => setTasks((t) => (value === null ? withoutTask(t, key) : { ...t, [key]: value })),
      setProjectLangs: (l) =>
        changeOutside((p) => ({
          ...p,
          ...('source' in l ? { source_language: l.source ?? null } : {}),
          ...('target' in l ? { target_language: l.target ?? null } : {}),
        })),
      setBusy,
      setError,
      run,
      newProject,
      setVideo: (video) => setVideoOn(mirror.current, video),
      setCues,
      updateCue: (id, patch) => record((cues) => patchCue(cues, id, patch), updateKey(id, patch)),
      patchCues: (patches) => {
        const map =
          patches instanceof Map
            ? patches
            : new Map(Object.entries(patches).map(([k, v]) => [Number(k), v as CuePatch] as const));
        record((cues) => patchCueList(cues, map));
      },
      addCue: (ms) => record((cues) => insertCueAt(cues, ms)),
      deleteCue: (id) => record((cues) => deleteCueById(cues, id)),
      splitCue: (id, ms, caret) => record((cues) => splitCueAt(cues, id, ms, caret)),
      mergeNext: (id) => record((cues) => mergeWithNext(cues, id)),
      replaceAll: (find, replacement, scope, caseSensitive) => {
        const [next, count] = replaceInCues(mirror.current?.cues ?? [], find, replacement, scope, caseSensitive);
        if (count > 0) record(() => next);
        return count;
      },
      shiftAll: (ms) => record((cues) => shiftCues(cues, ms)),
      undo: () => {
        const step = mirror.current && undoStep(history.current, mirror.current.cues);
        if (!step) return;
        setHistory(step[1]);
        applyCues(step[0]);
      },
      redo: () => {
        const step = mirror.current && redoStep(history.current, mirror.current.cues);
        if (!step) return;
        setHistory(step[1]);
        applyCues(step[0]);
      },
      openProject: async () => {
        const path = await openDialog({ title: '프로젝트 열기', multiple: false, filters: PROJECT_FILTER }).catch(
          () => null,
        );
        if (typeof path !== 'string') return;
        if (await loadProjectFile(path)) setPage('workshop');
      },
      saveProject: async (saveAs = false) => {
        const saving = mirror.current;
        if (!saving) return;
        let target = latest.current.projectPath;
        if (target === null || saveAs) {
          target = await saveDialog({
            title: '프로젝트 저장',
            defaultPath: projectSavePath(saving.name, saving.video?.path, lastDir()),
            filters: PROJECT_FILTER,
          }).catch((e) => {
            setError(failureText(e));
            return null;
          });
          if (typeof target !== 'string') return;
        }
        const path = target;
        const saved = await run('저장 중', async () => {
          await api.saveProject(path, saving);
          return true;
        });
        if (!saved) return;
        setProjectPath(path);
        // An edit made while the file was written is not in it: the project stays changed.
        if (mirror.current === saving) setDirty(false);
        await api.clearRecovery().catch(ignore);
        showNotice('저장되었습니다.');
      },
      restoreRecovery: () => {
        const restored = latest.current.recovery;
        if (!restored) return;
        openLoaded(restored, null, true);
        setRecovery(null);
        setPage('workshop');
      },
      discardRecovery: async () => {
        await api.clearRecovery().catch(ignore);
        setRecovery(null);
      },
    };
    // Not in the context: the shell's drop events and the start-up sequence.
    const internal = {
      retryFfmpeg,
      dropFiles,
      startupLoad: async (path: string) => {
        try {
          const loaded = await api.loadProject(path);
          showProject(loaded);
          setProjectPath(path);
          setDirty(false);
          setPage('workshop');
          return true;
        } catch (e) {
          setError(failureText(e));
          return false;
        }
      },
      modelProgress: (p: ProgressPayload) => setTasks((t) => applyModelProgress(t, p)),
      envProgress: (p: ProgressPayload) => setTasks((t) => applyEnvProgress(t, p, envOf.current)),
    };
    return { actions, internal };
  }, []);

  // Start-up: subscriptions that live as long as the page, then the calls, each started without
  // waiting for the one before.
  const started = useRef(false);
  useEffect(() => {
    // Subscriptions follow the component; the calls run once per page.
    const first = !started.current;
    started.current = true;
    const subscriptions = [
      listenPayload<ProgressPayload>('model-progress', internal.modelProgress),
      listenPayload<ProgressPayload>('env-progress', internal.envProgress),
    ];
    if (first) api.translationLanguages().then((list) => setLangs(Array.isArray(list) ? list : []), ignore);
    subscriptions.push(
      onFileDrag({
        enter: () => setDragging(true),
        leave: () => setDragging(false),
        drop: (paths) => {
          setDragging(false);
          void internal.dropFiles(paths);
        },
      }),
    );
    if (first) {
      api.appInfo().then((info) => {
        if (!info.ffmpeg_local && !info.ffmpeg_override) void internal.retryFfmpeg();
      }, ignore);
      api.startupProjectPath().then(async (path) => {
        if (path && (await internal.startupLoad(path))) return;
        api.loadRecovery().then((r) => setRecovery(r ?? null), ignore);
      }, ignore);
    }
    return () => subscriptions.forEach((s) => s.then((stop) => stop(), ignore));
  }, [internal]);

  // Autosave 2 s after the last change of a changed project.
  useEffect(() => {
    if (!project || !dirty) return;
    const timer = setTimeout(() => api.autosave(project).catch(ignore), AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [project, dirty]);

  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  const value = useMemo<AppContextValue>(
    () => ({
      ...actions,
      page,
      project,
      projectPath,
      dirty,
      busy,
      error,
      notice,
      recovery,
      ffmpegSetup,
      tasks,
      taskVersion,
      dragging,
      langs,
      langName: (code) => langNameOf(langs, code),
      canUndo: sizes.undo > 0,
      canRedo: sizes.redo > 0,
    }),
    [actions, page, project, projectPath, dirty, busy, error, notice, recovery, ffmpegSetup, tasks, taskVersion, dragging, langs, sizes],
  );

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}
