// The open project (the document), its file and its cue history. Every change goes through a named
// action here; the history records cue lists only.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Cue, Project, VideoInfo } from '../api';
import { api, lastDir } from '../api';
import { open as openDialog, save as saveDialog } from '../platform/shell';
import type { CuePatch, DocumentContextValue } from './context';
import { CUE_EDITS, patchCue, patchCueList, replaceInCues, type CueEditActions } from './cues';
import { EMPTY_HISTORY, createProject, recordStep, redoStep, undoStep, updateKey, type History } from './history';
import { PROJECT_FILTER, projectSavePath } from './lifecycle';
import { type FrameActions, failureText, ignore } from './useFrame';

// The document's state is what the hook answers beside its actions.
export type DocumentActions = Omit<DocumentContextValue, 'project' | 'projectPath' | 'dirty' | 'canUndo' | 'canRedo'> & {
  // The project as last rendered, for work that must see the state an event arrived in.
  renderedProject: () => Project | null;
  // A project opened from a file (or restored): the history starts afresh.
  openLoaded: (p: Project, path: string | null, isDirty: boolean) => void;
  // The start-up project, shown as the file holds it.
  showFile: (p: Project, path: string) => void;
  setVideoOn: (open: Project | null, video: VideoInfo) => void;
  loadProjectFile: (path: string) => Promise<Project | undefined>;
};

// How long a keystroke may wait for the frame that shows it before the document takes it anyway.
const TYPED_BACKSTOP_MS = 250;

export function useProjectDocument(frame: FrameActions) {
  const [project, setProject] = useState<Project | null>(null);
  const [projectPath, setProjectPath] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  const [sizes, setSizes] = useState({ undo: 0, redo: 0 });

  const history = useRef<History>(EMPTY_HISTORY);
  // The newest project: every cue-list change builds on it at once, so several edits within one
  // event (the pointer moves of a drag, a new project followed by its cues) each see the one before.
  const mirror = useRef<Project | null>(project);
  mirror.current = project;
  // The rendered state, for actions that are made once.
  const latest = useRef({ project, projectPath });
  latest.current = { project, projectPath };
  // Keystrokes not yet in the document, by field of a cue (updateKey), in the order they came, and
  // the backstop that takes them when no frame does.
  const typed = useRef(new Map<string, { id: number; patch: CuePatch; taken?: () => void }>());
  const typedBackstop = useRef<ReturnType<typeof setTimeout>>();
  const takeTypedNow = useRef(() => {});

  const actions = useMemo<DocumentActions>(() => {
    const { run, setError, showNotice } = frame;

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

    // The keystrokes typed so far go into the document, each field's as one edit.
    const takeTyped = () => {
      if (typed.current.size === 0) return;
      clearTimeout(typedBackstop.current);
      const edits = [...typed.current.values()];
      typed.current.clear();
      for (const { id, patch, taken } of edits) {
        record((cues) => patchCue(cues, id, patch), updateKey(id, patch));
        taken?.();
      }
    };
    // A keystroke in a cue's field reaches the document once the frame that shows it in the field is
    // drawn: an edit of the document redraws much of the app, and the character would wait for that.
    // That frame's animation callbacks run before it is painted, and work queued from them runs while
    // it is still being drawn and slows it; it is surely drawn when the next frame begins. A backstop
    // takes the keystroke when no frame comes (a hidden window draws none).
    takeTypedNow.current = takeTyped;
    const typeInCue = (id: number, patch: CuePatch, taken?: () => void) => {
      const key = updateKey(id, patch);
      const waiting = typed.current.size > 0;
      typed.current.set(key, { id, patch: { ...typed.current.get(key)?.patch, ...patch }, taken });
      if (waiting) return;
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(takeTyped, 0)));
      typedBackstop.current = setTimeout(takeTyped, TYPED_BACKSTOP_MS);
    };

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

    const loadProjectFile = async (path: string) => {
      const loaded = await run('프로젝트 불러오는 중', () => api.loadProject(path));
      if (loaded) openLoaded(loaded, path, false);
      return loaded;
    };

    const cueEdits = Object.fromEntries(
      Object.entries(CUE_EDITS).map(([name, edit]) => {
        const op = edit as (cues: Cue[], ...args: unknown[]) => Cue[];
        return [name, (...args: unknown[]) => record((cues) => op(cues, ...args))];
      }),
    ) as CueEditActions;

    const all: DocumentActions = {
      ...cueEdits,
      renderedProject: () => latest.current.project,
      currentProject: () => mirror.current,
      openLoaded,
      showFile: (p, path) => {
        showProject(p);
        setProjectPath(path);
        setDirty(false);
      },
      newProject,
      setVideoOn,
      setVideo: (video) => setVideoOn(mirror.current, video),
      setProjectLangs: (l) =>
        changeOutside((p) => ({
          ...p,
          ...('source' in l ? { source_language: l.source ?? null } : {}),
          ...('target' in l ? { target_language: l.target ?? null } : {}),
        })),
      setCues: (cues) => {
        if (!mirror.current) newProject(null);
        record(() => cues);
      },
      updateCue: (id, patch) => record((cues) => patchCue(cues, id, patch), updateKey(id, patch)),
      patchCues: (patches) => {
        const map =
          patches instanceof Map
            ? patches
            : new Map(Object.entries(patches).map(([k, v]) => [Number(k), v as CuePatch] as const));
        record((cues) => patchCueList(cues, map));
      },
      replaceAll: (find, replacement, scope, caseSensitive) => {
        const [next, count] = replaceInCues(mirror.current?.cues ?? [], find, replacement, scope, caseSensitive);
        if (count > 0) record(() => next);
        return count;
      },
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
      loadProjectFile,
      openProject: async () => {
        const path = await openDialog({ title: '프로젝트 열기', multiple: false, filters: PROJECT_FILTER }).catch(
          () => null,
        );
        if (typeof path !== 'string') return;
        if (await loadProjectFile(path)) frame.setPage('workshop');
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
      typeInCue,
    };
    // Every other action comes after the keystrokes before it.
    for (const name of Object.keys(all) as (keyof DocumentActions)[]) {
      const act = all[name] as (...args: unknown[]) => unknown;
      if (name === 'typeInCue' || name === 'renderedProject') continue;
      (all as Record<string, unknown>)[name] = (...args: unknown[]) => {
        takeTyped();
        return act(...args);
      };
    }
    return all;
  }, [frame]);

  // A press of the pointer or the focus leaving a field ends the typing there: what follows (a button
  // that exports or saves, a page switch, another cue's field) is handled with the keystrokes in the
  // document, not a frame later.
  useEffect(() => {
    const take = () => takeTypedNow.current();
    window.addEventListener('pointerdown', take, true);
    window.addEventListener('focusout', take, true);
    return () => {
      window.removeEventListener('pointerdown', take, true);
      window.removeEventListener('focusout', take, true);
    };
  }, []);

  return { project, projectPath, dirty, canUndo: sizes.undo > 0, canRedo: sizes.redo > 0, actions };
}
