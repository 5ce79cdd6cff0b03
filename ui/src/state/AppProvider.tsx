// The outermost component: puts together the frame, the project document, the background tasks,
// autosave and recovery and file drops (each a hook of its own), runs the start-up sequence and
// hands it out through the document, frame and tasks contexts.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Language, ProgressPayload } from '../api';
import { api, listenPayload } from '../api';
import {
  DocumentContext,
  FrameContext,
  TasksContext,
  type DocumentContextValue,
  type FfmpegSetup,
  type FrameContextValue,
  type TasksContextValue,
} from './context';
import { langNameOf } from './lifecycle';
import { useDrops } from './useDrops';
import { failureText, ignore, useFrame } from './useFrame';
import { useProjectDocument } from './useProjectDocument';
import { useRecovery } from './useRecovery';
import { useTasks } from './useTasks';

export function AppProvider({ children }: { children: ReactNode }) {
  const frame = useFrame();
  const doc = useProjectDocument(frame.actions);
  // The hooks' subscriptions and the start-up calls go out in this order.
  const tasks = useTasks(frame.actions.setError);
  const [langs, setLangs] = useState<Language[]>([]);
  const [ffmpegSetup, setFfmpegSetup] = useState<FfmpegSetup | null>(null);
  // The calls of the start-up sequence run once per page (the last start-up effect marks them
  // made); the subscriptions follow the component.
  const started = useRef(false);
  useEffect(() => {
    if (!started.current) api.translationLanguages().then((list) => setLangs(Array.isArray(list) ? list : []), ignore);
  }, []);
  const dragging = useDrops(doc.actions, frame.actions);
  const recovery = useRecovery(doc.project, doc.dirty, doc.actions, frame.actions);

  const retryFfmpeg = useCallback(async () => {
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
      frame.actions.showNotice('FFmpeg 설치가 완료되었습니다.');
    } catch (e) {
      setFfmpegSetup({ prog: null, error: failureText(e) });
    } finally {
      stop?.();
    }
  }, [frame.actions]);

  // Start-up: FFmpeg, then the project given at start-up, else the recovery file.
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const { showFile } = doc.actions;
    const { setError, setPage } = frame.actions;
    const startupLoad = async (path: string) => {
      try {
        showFile(await api.loadProject(path), path);
        setPage('workshop');
        return true;
      } catch (e) {
        setError(failureText(e));
        return false;
      }
    };
    api.appInfo().then((info) => {
      if (!info.ffmpeg_local && !info.ffmpeg_override) void retryFfmpeg();
    }, ignore);
    api.startupProjectPath().then(async (path) => {
      if (path && (await startupLoad(path))) return;
      recovery.actions.offerRecovery();
    }, ignore);
  }, [doc.actions, frame.actions, recovery.actions, retryFfmpeg]);

  // The contexts hold the actions the pages call, not the ones the hooks share among themselves.
  const docActions = useMemo(() => {
    const { renderedProject, openLoaded, showFile, setVideoOn, loadProjectFile, ...pageActions } = doc.actions;
    return pageActions;
  }, [doc.actions]);
  const frameActions = useMemo(() => {
    const { showNotice, ...pageActions } = frame.actions;
    const { offerRecovery, ...recoveryActions } = recovery.actions;
    return { ...pageActions, ...recoveryActions, retryFfmpeg: () => void retryFfmpeg() };
  }, [frame.actions, recovery.actions, retryFfmpeg]);

  const { project, projectPath, dirty, canUndo, canRedo } = doc;
  const documentValue = useMemo<DocumentContextValue>(
    () => ({ ...docActions, project, projectPath, dirty, canUndo, canRedo }),
    [docActions, project, projectPath, dirty, canUndo, canRedo],
  );

  const { page, busy, error, notice } = frame;
  const frameValue = useMemo<FrameContextValue>(
    () => ({
      ...frameActions,
      page,
      busy,
      error,
      notice,
      recovery: recovery.recovery,
      ffmpegSetup,
      dragging,
      langs,
      langName: (code) => langNameOf(langs, code),
    }),
    [frameActions, page, busy, error, notice, recovery.recovery, ffmpegSetup, dragging, langs],
  );

  const tasksValue = useMemo<TasksContextValue>(
    () => ({ ...tasks.actions, tasks: tasks.tasks, taskVersion: tasks.taskVersion }),
    [tasks.actions, tasks.tasks, tasks.taskVersion],
  );

  return (
    <AppContexts document={documentValue} frame={frameValue} tasks={tasksValue}>
      {children}
    </AppContexts>
  );
}

// The three contexts around the pages, each with its own value.
export function AppContexts(p: {
  document: DocumentContextValue;
  frame: FrameContextValue;
  tasks: TasksContextValue;
  children: ReactNode;
}) {
  return (
    <DocumentContext.Provider value={p.document}>
      <FrameContext.Provider value={p.frame}>
        <TasksContext.Provider value={p.tasks}>{p.children}</TasksContext.Provider>
      </FrameContext.Provider>
    </DocumentContext.Provider>
  );
}
