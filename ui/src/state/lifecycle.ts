// Pure parts of the project's life: what a drop accepts and in which order, the progress of
// background tasks, language names.
import type { Language, ProgressPayload } from '../api';
import { VIDEO_FILTER, folderPrefix } from '../api';
import { SUBTITLE_EXTENSIONS } from '../subtitleFormats';
import type { TaskState } from './context';

export const AUTOSAVE_MS = 2000;
export const NOTICE_MS = 3500;
// Pause after each dropped video or subtitle file before the next.
export const DROP_PAUSE_MS = 80;

export const UNSUPPORTED_DROP =
  `지원하지 않는 파일입니다. 영상(mkv, mp4 …), 자막(${SUBTITLE_EXTENSIONS.join(', ')}), 프로젝트(.json)를 놓아주세요.`;
export const ENV_STAGE_MSG = '1/2단계 · Python 환경 설치 중 (최초 1회, 수 분 소요)';
export const PROJECT_FILTER = [{ name: 'Velkora 프로젝트', extensions: ['json'] }];

// A project's first save opens beside its video, else in the folder last used: a bare name would
// open wherever the program was started, often its own folder.
export function projectSavePath(name: string, videoPath: string | null | undefined, last: string | undefined): string {
  const sep = last && last.includes('\\') && !last.includes('/') ? '\\' : '/';
  const folder = folderPrefix(videoPath) || (last ? `${last}${sep}` : '');
  return `${folder}${name}.velkora.json`;
}

export type DropKind = 'project' | 'video' | 'subtitle';

export interface DroppedFile {
  kind: DropKind;
  path: string;
}

const VIDEO_KINDS = new Set(VIDEO_FILTER.flatMap((f) => f.extensions));
const SUBTITLE_KINDS = new Set(SUBTITLE_EXTENSIONS);

// The text after the last "." (the whole path without one), in lower case.
export function pathKind(path: string): string {
  return path.slice(path.lastIndexOf('.') + 1).toLowerCase();
}

// The accepted files of a drop: projects, then videos, then subtitles, each in drop order.
export function orderDrop(paths: readonly string[]): DroppedFile[] {
  const of = (kind: DropKind, test: (k: string) => boolean) =>
    paths.filter((p) => test(pathKind(p))).map((path) => ({ kind, path }));
  return [
    ...of('project', (k) => k === 'json'),
    ...of('video', (k) => VIDEO_KINDS.has(k)),
    ...of('subtitle', (k) => SUBTITLE_KINDS.has(k)),
  ];
}

// A path's last part after a backslash or slash.
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/')) + 1);
}

export function dropLogText(files: readonly DroppedFile[]): string {
  return `파일 ${files.length}개 드롭: ${files.map((f) => baseName(f.path)).join(', ')}`;
}

export function langNameOf(langs: readonly Language[], code: string | null | undefined): string {
  if (!code) return '번역';
  return langs.find((l) => l.code === code)?.name ?? code;
}

type Tasks = Record<string, TaskState>;

// A model download's report lands on the task of that model, when there is one.
export function applyModelProgress(tasks: Tasks, payload: ProgressPayload): Tasks {
  const id = payload.job_id.startsWith('dl-') ? payload.job_id.slice(3) : payload.job_id;
  return Object.hasOwn(tasks, id) ? { ...tasks, [id]: payload } : tasks;
}

// An environment set-up's report lands on its own task and, as the first of two stages, on every
// model install waiting for that environment.
export function applyEnvProgress(tasks: Tasks, payload: ProgressPayload, envOf: ReadonlyMap<string, string>): Tasks {
  const env = payload.job_id.startsWith('env-') ? payload.job_id.slice(4) : payload.job_id;
  let next = tasks;
  const set = (key: string, value: ProgressPayload) => {
    if (next === tasks) next = { ...tasks };
    next[key] = value;
  };
  if (Object.hasOwn(tasks, payload.job_id)) set(payload.job_id, payload);
  for (const [key, id] of envOf) if (id === env && Object.hasOwn(tasks, key)) set(key, { ...payload, msg: ENV_STAGE_MSG });
  return next;
}

export function withoutTask(tasks: Tasks, key: string): Tasks {
  if (!Object.hasOwn(tasks, key)) return tasks;
  const next = { ...tasks };
  delete next[key];
  return next;
}
