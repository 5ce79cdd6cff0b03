// The one context through which the shell and every page read the application state and call
// its actions. AppProvider (the outermost component) fills it.
import { createContext, useContext } from 'react';
import type { Cue, Language, ProgressPayload, Project, VideoInfo } from '../api';

export type PageId = 'extract' | 'asr' | 'translate' | 'workshop' | 'benchmark' | 'models' | 'logs' | 'settings';

// Which fields of a cue a replacement searches: the page passes "both".
export type ReplaceScope = 'source' | 'translation' | 'both' | (string & {});

export type CuePatch = Partial<Cue>;

// The automatic FFmpeg install while its banner is shown.
export interface FfmpegSetup {
  prog: ProgressPayload | null;
  error: string | null;
}

// A background task's entry: waiting for its first report, or its latest progress.
export type TaskState = 'pending' | ProgressPayload;

export interface AppContextValue {
  page: PageId;
  setPage: (page: PageId) => void;
  project: Project | null;
  // The newest project, for work that ends after the page that started it was left.
  currentProject: () => Project | null;
  projectPath: string | null;
  dirty: boolean;
  busy: string | null;
  error: string | null;
  notice: string | null;
  recovery: Project | null;
  ffmpegSetup: FfmpegSetup | null;
  retryFfmpeg: () => void;
  tasks: Record<string, TaskState>;
  taskVersion: number;
  startTask: (key: string, work: () => Promise<unknown>, envId?: string) => void;
  setTask: (key: string, value: TaskState | null) => void;
  dragging: boolean;
  langs: Language[];
  langName: (code: string | null | undefined) => string;
  setProjectLangs: (langs: { source?: string | null; target?: string | null }) => void;
  setBusy: (label: string | null) => void;
  setError: (text: string | null) => void;
  // Answers the work's result, or undefined when it failed (the failure is in the error banner).
  run: <T>(label: string, work: () => Promise<T>) => Promise<T | undefined>;
  newProject: (video?: VideoInfo | null) => void;
  setVideo: (video: VideoInfo) => void;
  setCues: (cues: Cue[]) => void;
  updateCue: (id: number, patch: CuePatch) => void;
  // updateCue for a keystroke in a cue's field, which shows it itself: the document takes it once
  // the frame that shows it is drawn, and before any other action, and then calls `taken`.
  typeInCue: (id: number, patch: CuePatch, taken?: () => void) => void;
  patchCues: (patches: Map<number, CuePatch> | Record<number, CuePatch>) => void;
  addCue: (ms: number) => void;
  deleteCue: (id: number) => void;
  splitCue: (id: number, ms: number, caret?: number | null) => void;
  mergeNext: (id: number) => void;
  replaceAll: (find: string, replacement: string, scope: ReplaceScope, caseSensitive: boolean) => number;
  shiftAll: (ms: number) => void;
  undo: () => void;
  redo: () => void;
  canUndo: boolean;
  canRedo: boolean;
  openProject: () => Promise<void>;
  saveProject: (saveAs?: boolean) => Promise<void>;
  restoreRecovery: () => void;
  discardRecovery: () => Promise<void>;
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp needs AppProvider above it');
  return value;
}
