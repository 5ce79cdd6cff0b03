// The outermost component: owns the open project, its cue history and the frame's state, and hands
// all of it out through AppContext.
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Cue, Language, Project, VideoInfo } from '../api';
import { errorText } from '../api';
import { AppContext, type AppContextValue, type CuePatch, type FfmpegSetup, type PageId, type ReplaceScope, type TaskState } from './context';
import {
  deleteCueById,
  insertCueAt,
  mergeWithNext,
  patchCueList,
  replaceInCues,
  shiftCues,
  splitCueAt,
} from './cues';
import { EMPTY_HISTORY, createProject, recordStep, redoStep, undoStep, updateKey, type History } from './history';

const noop = () => {};

export function AppProvider({ children }: { children: ReactNode }) {
  const [page, setPage] = useState<PageId>('extract');
  const [project, setProject] = useState<Project | null>(null);
  const [projectPath, setProjectPath] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice] = useState<string | null>(null);
  const [recovery] = useState<Project | null>(null);
  const [ffmpegSetup] = useState<FfmpegSetup | null>(null);
  const [tasks, setTasks] = useState<Record<string, TaskState>>({});
  const [taskVersion] = useState(0);
  const [dragging] = useState(false);
  const [langs] = useState<Language[]>([]);
  const [sizes, setSizes] = useState({ undo: 0, redo: 0 });

  const history = useRef<History>(EMPTY_HISTORY);
  // The newest project: every cue-list change builds on it at once, so several edits within one
  // event (the pointer moves of a drag) each see the one before.
  const mirror = useRef<Project | null>(project);
  mirror.current = project;

  const setHistory = useCallback((h: History) => {
    history.current = h;
    setSizes({ undo: h.undo.length, redo: h.redo.length });
  }, []);

  const commitCues = useCallback((cues: Cue[]) => {
    const base = mirror.current;
    if (!base) return;
    const next = { ...base, cues, updated_at_ms: Date.now() };
    mirror.current = next;
    setProject(next);
    setDirty(true);
  }, []);

  const record = useCallback(
    (edit: (cues: Cue[]) => Cue[], key: string | null = null) => {
      const base = mirror.current;
      if (!base) return;
      const next = edit(base.cues);
      if (next === base.cues) return;
      setHistory(recordStep(history.current, base.cues, key, Date.now()));
      commitCues(next);
    },
    [commitCues, setHistory],
  );

  const newProject = useCallback(
    (video?: VideoInfo | null) => {
      setHistory(EMPTY_HISTORY);
      const next = createProject(video ?? null, Date.now());
      mirror.current = next;
      setProject(next);
      setProjectPath(null);
      setDirty(true);
    },
    [setHistory],
  );

  const value = useMemo<AppContextValue>(
    () => ({
      page,
      setPage,
      project,
      currentProject: () => mirror.current,
      projectPath,
      dirty,
      busy,
      error,
      notice,
      recovery,
      ffmpegSetup,
      retryFfmpeg: noop,
      tasks,
      taskVersion,
      startTask: noop,
      setTask: (key, v) =>
        setTasks((t) => {
          const next = { ...t };
          if (v === null) delete next[key];
          else next[key] = v;
          return next;
        }),
      dragging,
      langs,
      langName: (code) => (!code ? '번역' : (langs.find((l) => l.code === code)?.name ?? code)),
      setProjectLangs: noop,
      setBusy,
      setError,
      run: async (label, work) => {
        setBusy(label);
        setError(null);
        try {
          return await work();
        } catch (e) {
          setError(errorText(e) ?? null);
          return undefined;
        } finally {
          setBusy(null);
        }
      },
      newProject,
      setVideo: (video) => newProject(video),
      setCues: (cues) => {
        if (!mirror.current) newProject(null);
        record(() => cues);
      },
      updateCue: (id, patch) =>
        record((cues) => cues.map((c) => (c.id === id ? { ...c, ...patch } : c)), updateKey(id, patch)),
      patchCues: (patches) =>
        record((cues) =>
          patchCueList(cues, patches instanceof Map ? patches : new Map(Object.entries(patches).map(([k, v]) => [Number(k), v as CuePatch]))),
        ),
      addCue: (ms) => record((cues) => insertCueAt(cues, ms)),
      deleteCue: (id) => record((cues) => deleteCueById(cues, id)),
      splitCue: (id, ms, caret) => record((cues) => splitCueAt(cues, id, ms, caret)),
      mergeNext: (id) => record((cues) => mergeWithNext(cues, id)),
      replaceAll: (find: string, replacement: string, scope: ReplaceScope, caseSensitive: boolean) => {
        const [next, count] = replaceInCues(mirror.current?.cues ?? [], find, replacement, scope, caseSensitive);
        if (count > 0) record(() => next);
        return count;
      },
      shiftAll: (ms) => record((cues) => shiftCues(cues, ms)),
      undo: () => {
        const base = mirror.current;
        const step = base && undoStep(history.current, base.cues);
        if (!step) return;
        setHistory(step[1]);
        commitCues(step[0]);
      },
      redo: () => {
        const base = mirror.current;
        const step = base && redoStep(history.current, base.cues);
        if (!step) return;
        setHistory(step[1]);
        commitCues(step[0]);
      },
      canUndo: sizes.undo > 0,
      canRedo: sizes.redo > 0,
      openProject: async () => {},
      saveProject: async () => {},
      restoreRecovery: noop,
      discardRecovery: async () => {},
    }),
    [page, project, projectPath, dirty, busy, error, notice, recovery, ffmpegSetup, tasks, taskVersion, dragging, langs, sizes, newProject, record, commitCues, setHistory],
  );

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}
