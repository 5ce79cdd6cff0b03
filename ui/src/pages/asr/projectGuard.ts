// A job's result belongs to the project that started the job. Recognition, alignment and
// translation can end after the user opened another project; their cues must then not replace that
// project's cues by position. The result is dropped, the user told and the drop logged.
import { api, type Project } from '../../api';

// A project keeps its creation time and name for life; another project (new, opened, dropped or
// restored) brings its own.
export const sameProject = (a: Project | null, b: Project | null): boolean =>
  a !== null && b !== null && a.created_at_ms === b.created_at_ms && a.name === b.name;

export const droppedResultText = (what: string, name: string) =>
  `다른 프로젝트가 열려 있어 ${what} 결과를 적용하지 않았습니다 (작업을 시작한 프로젝트: ${name}).`;

export interface GuardOutlets {
  tell: (text: string) => void;
  // the log source's tag, e.g. "asr" (logged as ui:asr)
  source: string;
}

// Runs `apply` when the project open now is the one the job started with; else drops the result.
// Answers whether it was applied.
export function applyToStartingProject(
  started: Project,
  openNow: Project | null,
  what: string,
  apply: () => void,
  out: GuardOutlets,
): boolean {
  if (sameProject(started, openNow)) {
    apply();
    return true;
  }
  const text = droppedResultText(what, started.name);
  out.tell(text);
  api.logMessage('warn', out.source, text).catch(() => {});
  return false;
}
